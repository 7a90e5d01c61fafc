#pragma once
// A complete "particle" group of an effect script, with helpers to take keys out of it.
#include <string>

inline std::string ParticleEmitterGroup(const std::string& extra = "") {
  return "Group EmitterProperty\n{\n"
         "MaxEmissionCount 100\nEmitterShape 0\n" +
         extra +
         "List TimeEventEmissionCountPerSecond\n{\n0 10\n}\n"
         "List TimeEventLifeTime\n{\n0 2\n}\n"
         "List TimeEventSizeX\n{\n0 1\n}\n"
         "List TimeEventSizeY\n{\n0 2\n}\n"
         "}\n";
}

inline std::string ParticlePropertyGroup(const std::string& extra = "") {
  return "Group ParticleProperty\n{\n"
         "BillboardType 0\nRotationType 0\nRotationSpeed 0\nRotationRandomStartingBegin 0\n"
         "RotationRandomStartingEnd 0\nStretchEnable 0\nTexAniType 0\nTexAniDelay 0.1\n"
         "TexAniRandomStartFrameEnable 0\n" +
         extra +
         "List TimeEventScaleX\n{\n0 1\n}\n"
         "List TimeEventScaleY\n{\n0 1\n}\n"
         "List TimeEventColorRed\n{\n0 1\n}\n"
         "List TimeEventColorGreen\n{\n0 1\n}\n"
         "List TimeEventColorBlue\n{\n0 1\n}\n"
         "List TimeEventAlpha\n{\n0 1\n}\n"
         "List TimeEventRotation\n{\n0 0\n}\n"
         "List TextureFiles\n{\na.dds\n}\n"
         "}\n";
}

inline std::string ParticleGroup(const std::string& emitterExtra = "", const std::string& particleExtra = "") {
  return ParticleEmitterGroup(emitterExtra) + ParticlePropertyGroup(particleExtra);
}

// A damage number's digit as the game's rise: one picture 40 units tall and 26.6 wide, starting `lift`
// units over the head and rising 160 units a second for 1.2 s.
inline std::string RisingDigit(int lift = 105) {
  return "BoundingSphereRadius 20\nGroup Particle\n{\n"
         "List TimeEventPosition\n{\n0 MOVING_TYPE_DIRECT 0 0 " +
         std::to_string(lift) +
         "\n}\n"
         "Group EmitterProperty\n{\n"
         "MaxEmissionCount 1\nEmitterShape 0\nCycleLength 1.2\nCycleLoopEnable 0\nLoopCount 1\n"
         "List TimeEventEmissionCountPerSecond\n{\n0 100\n}\n"
         "List TimeEventLifeTime\n{\n0 1.2\n}\n"
         "List TimeEventSizeX\n{\n0 20\n}\n"
         "List TimeEventSizeY\n{\n0 13.3\n}\n"
         "List TimeEventEmittingVelocity\n{\n0 160\n}\n"
         "List TimeEventEmittingDirectionZ\n{\n0 1\n}\n"
         "}\n" +
         ParticlePropertyGroup() + "}\n";
}

// The text without the first line that starts with the given key (and, for a list, its block).
inline std::string WithoutKey(std::string text, const std::string& key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return text;
  size_t lineStart = text.rfind('\n', at);
  lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
  size_t end = text.find('\n', at) + 1;
  if (text.compare(lineStart, 5, "List ") == 0) end = text.find("}\n", end) + 2;
  text.erase(lineStart, end - lineStart);
  return text;
}
