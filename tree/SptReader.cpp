/*
 * Decodes the bytes of a SpeedTree SPT file into the records of one tree. LoadSptRecords drives
 * the work: ParseSptFile takes the signature, the main body and an optional set of stored leaf
 * cards, then a loop takes trailer sections until the data ends or an unknown token turns up. The
 * data is a stream of integer tokens, each telling the parser which value or nested section
 * follows. The parsers share one CSptReader and its advancing position, so each has to consume
 * exactly its own bytes. Malformed input is reported by throwing DizFileError, and values stored
 * before the throw stay in the records.
 */
#include "tree/SptReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tree/TreeKitState.h"

namespace {

// Upper limits on counts that size allocations or loops; a file beyond them is refused as malformed.
constexpr int kMaxLeafLodLevels = 64;
// Bounds both the branch and the frond level counts. It must stay within 65535, because the branch
// count is narrowed to 16 bits after the check.
constexpr int kMaxLodLevels = 1024;
constexpr int kMaxFlares = 1024;

// Marked noreturn so that callers may use it as the last branch of a switch or check with nothing
// after it.
[[noreturn]] void Fail(const std::string& message) { throw DizFileError(message); }

// The format must hold exactly one integer conversion, for the token. The finished text is cut at
// 95 characters plus the terminator.
[[noreturn]] void FailToken(const char* format, int token) {
  char text[96];
  std::snprintf(text, sizeof(text), format, token);
  throw DizFileError(text);
}

// Fields of a section or record are read until its closing token, which is looked for only after a field.
template <typename Field>
void ReadFields(CSptReader& reader, int32_t close, Field field) {
  // The first token goes to the field handler without being compared with the closing token. A
  // section with no fields therefore hands its own closing token to the handler: 1003 directly
  // after the start of the general tree information ends in "malformed general tree information".
  int32_t token = reader.ReadToken();
  for (;;) {
    // The handler must consume the whole value of the token, even one it has no use for. Leaving
    // bytes behind would make the next ReadToken take part of a value for a token.
    field(token);
    token = reader.ReadToken();
    if (token == close) return;
  }
}

void ReadMaterial(CSptReader& reader, SMaterial& material) {
  for (float& v : material.m_afValues) v = reader.ReadFloat();
}

// Reads a count followed by eight floats per entry, four corners of two values. The 32 given to
// ReadCount is the size of those eight floats in bytes, so the resize cannot ask for more entries
// than the remaining data could fill.
void ReadCoordList(CSptReader& reader, std::vector<float>& list, bool negateT) {
  const int32_t n = reader.ReadCount(32, "malformed texture coord info");
  list.resize(static_cast<size_t>(n) * 8);
  for (size_t i = 0; i < list.size(); ++i) {
    list[i] = reader.ReadFloat();
    // Values alternate s, t, so the odd indices are the t values: in an entry at 0 to 7, elements
    // 1, 3, 5 and 7 change sign.
    if (negateT && (i % 2) == 1) list[i] = -list[i];
  }
}

void ParseSptBranchData(CTreeEngine& engine, CSptReader& reader);

// Fields may come in any order, and a field that is absent leaves the engine's value as it was. A
// repeated field overwrites the earlier one.
void ParseSptGeneralTreeInfo(CTreeEngine& engine, CSptReader& reader) {
  ReadFields(reader, 1003, [&](int32_t token) {
    switch (token) {
      case 2000: engine.m_strBranchTexture = ReduceTextureName(reader.ReadString()); break;
      case 2001: engine.m_fFar = reader.ReadFloat(); break;
      // Stepped over: the value is not kept, but its single byte has to be consumed to reach the
      // next token. Field 2004 does the same with four bytes.
      case 2002: reader.ReadBool(); break;
      case 2003: engine.m_fNear = reader.ReadFloat(); break;
      case 2004: reader.ReadInt(); break;
      // The seed's bits are reused as unsigned, so a stored -1 becomes 4294967295 and is not
      // refused.
      case 2005: engine.SetSeed(static_cast<uint32_t>(reader.ReadInt())); break;
      case 2006: engine.m_fSize = reader.ReadFloat(); break;
      case 2007: engine.m_fSizeVariance = reader.ReadFloat(); break;
      case 1014: ParseSptBranchData(engine, reader); break;
      default: Fail("malformed general tree information");
    }
  });
}

// Curves arrive as length-prefixed text and are handed to FromText; the counts and fractions are
// plain binary values. Fields left out keep what the newly made level started with.
void ParseSptBranchLevel(CBranchLevel& level, CSptReader& reader) {
  ReadFields(reader, 1017, [&](int32_t token) {
    switch (token) {
      case 6000: level.m_cAngleVariation.FromText(reader.ReadString()); break;
      case 6001: level.m_cGravity.FromText(reader.ReadString()); break;
      case 6002: level.m_cFlexibility.FromText(reader.ReadString()); break;
      case 6003: level.m_cFlexibilityProfile.FromText(reader.ReadString()); break;
      case 6004: level.m_cLength.FromText(reader.ReadString()); break;
      case 6005: level.m_cRadius.FromText(reader.ReadString()); break;
      case 6006: level.m_cRadiusProfile.FromText(reader.ReadString()); break;
      case 6007: level.m_cStartAngle.FromText(reader.ReadString()); break;
      case 6017: level.m_cGravityProfile.FromText(reader.ReadString()); break;
      case 6008: level.m_nSides = reader.ReadInt(); break;
      case 6009: level.m_nSegments = reader.ReadInt(); break;
      case 6010: level.m_fFirstChild = reader.ReadFloat(); break;
      case 6011: level.m_fLastChild = reader.ReadFloat(); break;
      case 6012: level.m_fFrequency = reader.ReadFloat(); break;
      case 6013: level.m_fRepeatAround = reader.ReadFloat(); break;
      case 6014: level.m_fRepeatAlong = reader.ReadFloat(); break;
      case 6015: level.m_bAroundAbsolute = reader.ReadBool(); break;
      case 6016: level.m_bAlongAbsolute = reader.ReadBool(); break;
      default: Fail("malformed general branch information");
    }
  });
}

// Replaces the whole list of levels. The order in the file becomes the order in m_vLevels, which
// ParseSptTextureControls and ParseSptFlareInfo later rely on to match their values to levels.
void ParseSptBranchData(CTreeEngine& engine, CSptReader& reader) {
  const int32_t n = reader.ReadCount(8, "malformed branch data");
  engine.m_vLevels.clear();
  for (int32_t i = 0; i < n; ++i) {
    if (reader.ReadToken() != 1016) Fail("malformed branch data");
    engine.m_vLevels.emplace_back();
    ParseSptBranchLevel(engine.m_vLevels.back(), reader);
  }
  // Exactly n levels must be followed by the closing token, so a count that disagrees with the
  // data is refused here or at the 1016 check above.
  if (reader.ReadToken() != 1015) Fail("malformed branch data");
}

void ParseSptLeafTexture(CLeafTexture& texture, CSptReader& reader) {
  ReadFields(reader, 1008, [&](int32_t token) {
    switch (token) {
      case 4000: texture.m_bTip = reader.ReadBool(); break;
      case 4001: reader.ReadTriple(texture.m_afColour); break;
      case 4002: texture.m_fColourVariance = reader.ReadFloat(); break;
      case 4003: texture.m_strTexture = ReduceTextureName(reader.ReadString()); break;
      case 4004: reader.ReadTriple(texture.m_afOrigin); break;
      case 4005: reader.ReadTriple(texture.m_afRelativeSize); break;
      case 4006: reader.ReadTriple(texture.m_afSize); break;
      case 4007: reader.ReadFloat(); break;
      default: Fail("malformed single leaf information");
    }
  });
}

void ParseSptLeafInfo(CTreeEngine& engine, CSptReader& reader) {
  CLeafInfo& leaf = engine.m_cLeafInfo;
  ReadFields(reader, 1005, [&](int32_t token) {
    switch (token) {
      case 3000: leaf.m_fTipThreshold = reader.ReadFloat(); break;
      case 3001: leaf.m_nParentDepth = reader.ReadInt(); break;
      case 3002: leaf.m_fTipProbability = reader.ReadFloat(); break;
      case 3003: reader.ReadBool(); break;
      case 3004: reader.ReadFloat(); break;
      case 3005: reader.ReadFloat(); break;
      case 3006: reader.ReadBool(); break;
      case 3007: leaf.m_fReductionFactor = reader.ReadFloat(); break;
      case 3008: leaf.m_nCollisionMode = reader.ReadInt(); break;
      case 3009: leaf.m_bDimming = reader.ReadBool(); break;
      case 3010: leaf.m_fDimmingAmount = reader.ReadFloat(); break;
      // The nested texture list is laid out as an integer that is dropped, a count, the entries
      // and a closing token. The reads before each entry and after the last one only step over the
      // surrounding tokens.
      case 1009: {
        reader.ReadInt();
        // Eight bytes is a low estimate of one entry, which carries at least an opening and a
        // closing token. It only has to keep the count in proportion to the data left before the
        // list is allocated.
        const int32_t n = reader.ReadCount(8, "malformed single leaf information");
        leaf.m_vTextures.assign(n, CLeafTexture());
        for (CLeafTexture& texture : leaf.m_vTextures) {
          reader.ReadToken();
          ParseSptLeafTexture(texture, reader);
        }
        reader.ReadToken();
        break;
      }
      default: Fail("malformed general leaf information");
    }
  });
}

void ParseSptWindInfo(CTreeEngine& engine, CSptReader& reader) {
  CWindInfo& wind = engine.m_cWindInfo;
  ReadFields(reader, 1012, [&](int32_t token) {
    float v[3];
    switch (token) {
      // These three fields each hold three floats that are read into v and dropped.
      case 5000:
      case 5001:
      case 5003: reader.ReadTriple(v); break;
      // One triple is split over three separate settings, in the order lower limit, upper limit,
      // speed. Field 5004 is split in the same way.
      case 5002:
        reader.ReadTriple(v);
        wind.m_fLowerBendLimit = v[0], wind.m_fUpperBendLimit = v[1], wind.m_fOscillationSpeed = v[2];
        break;
      case 5004:
        reader.ReadTriple(v);
        wind.m_fBendFactor = v[0], wind.m_fSpeedFactor = v[1], wind.m_fThirdResponse = v[2];
        break;
      case 5005: wind.m_fStrength = reader.ReadFloat(); break;
      case 5006: reader.ReadBool(); break;
      default: Fail("malformed general wind information");
    }
  });
}

// Returns a card that the caller owns. The unique_ptr holds it while fields are read, since any of
// them can throw, and gives it up only once the closing token has been seen.
CBillboardLeaf* ParseSptBillboardLeaf(CSptReader& reader) {
  auto leaf = std::make_unique<CBillboardLeaf>();
  ReadFields(reader, 7005, [&](int32_t token) {
    switch (token) {
      // The colour takes eight bytes in the file, of which ReadWideInt keeps the first four.
      case 7006: leaf->m_uColour = static_cast<uint32_t>(reader.ReadWideInt()); break;
      case 7007: leaf->m_nRockingGroup = reader.ReadByte(); break;
      case 7008: leaf->m_uShade = reader.ReadByte(); break;
      case 7010: reader.ReadTriple(leaf->m_afNormal); break;
      case 7011: leaf->m_uLeafMap = reader.ReadByte(); break;
      // Maps a byte onto the range 0 to 1: 255 gives 1.0, 51 gives 0.2 and 0 gives 0.
      case 7012: leaf->m_fWindWeight = static_cast<float>(reader.ReadByte()) / 255.0f; break;
      case 7013: leaf->m_nWindMatrix = reader.ReadInt(); break;
      case 7015: reader.ReadTriple(leaf->m_afPosition); break;
      case 7016: reader.ReadFloat(); break;
      default: Fail("malformed billboard leaf");
    }
  });
  return leaf.release();
}

// Reads the stored leaf cards of every level. The count is limited by a constant rather than by
// the bytes left, and levels missing from the file simply remain empty lists. A level may also be
// empty when present, as 7003 can directly follow 7002.
void ParseSptLeafLod(CTreeEngine& engine, CSptReader& reader) {
  const int32_t n = reader.ReadInt();
  if (n < 0 || n > kMaxLeafLodLevels) Fail("malformed leaf lod data");
  engine.m_cLeafInfo.m_nLevelCount = n;
  // The lists hold raw pointers to cards they own, so the cards must be deleted before assign
  // throws the old lists away.
  for (LeafList& list : engine.m_vLeafLods) DeleteLeaves(list);
  engine.m_vLeafLods.assign(n, LeafList());
  for (int32_t i = 0;; ++i) {
    const int32_t token = reader.ReadToken();
    if (token == 7001) break;
    // The loop ends on token 7001, not on the count, so this check is what keeps the index below
    // n. With n = 2, a third 7002 arrives at i = 2 and is refused.
    if (i >= n) Fail("too many leaf lod levels");
    if (token != 7002) Fail("malformed leaf lod data");
    for (;;) {
      const int32_t field = reader.ReadToken();
      if (field == 7003) break;
      if (field != 7004) Fail("malformed leaf lod data");
      engine.m_vLeafLods[i].push_back(ParseSptBillboardLeaf(reader));
    }
  }
  // Set only after the closing token, so a section that fails part way does not mark the levels as
  // loaded.
  engine.m_bLeafLodLoaded = true;
}

void ParseSptLighting(CLightingInfo& lighting, CSptReader& reader) {
  ReadFields(reader, 8001, [&](int32_t token) {
    switch (token) {
      case 8002: lighting.m_nBranchMethod = reader.ReadInt(); break;
      case 8003: ReadMaterial(reader, lighting.m_sBranchMaterial); break;
      // LoadSptRecords tests this value once the trailer is read: 1 marks the leaf geometry as
      // statically lit.
      case 8004: lighting.m_nLeafMethod = reader.ReadInt(); break;
      case 8005: ReadMaterial(reader, lighting.m_sLeafMaterial); break;
      case 8006: lighting.m_fLeafAdjustment = reader.ReadFloat(); break;
      case 8007: lighting.m_nStaticStyle = reader.ReadInt(); break;
      case 8008: lighting.m_nFrondMethod = reader.ReadInt(); break;
      case 8009: ReadMaterial(reader, lighting.m_sFrondMaterial); break;
      default: Fail("malformed lighting information");
    }
  });
}

void ParseSptEngineLod(CTreeEngine& engine, CSptReader& reader) {
  ReadFields(reader, 9006, [&](int32_t token) {
    switch (token) {
      case 9007: {
        const int32_t count = reader.ReadInt();
        // Checked before the cast to 16 bits, which would otherwise wrap: 65537 would pass as 1.
        if (count < 0 || count > kMaxLodLevels) Fail("malformed engine lod data");
        engine.m_nBranchLodLevels = static_cast<uint16_t>(count);
        break;
      }
      case 9008: engine.m_fLastLevelShare = reader.ReadFloat(); break;
      case 9010: engine.m_fLeafDropProbability = reader.ReadFloat(); break;
      case 9011: {
        const int32_t count = reader.ReadInt();
        if (count < 0 || count > kMaxLeafLodLevels) Fail("malformed engine lod data");
        // Writes the same level count that ParseSptLeafLod sets, so the section read last decides
        // it. The trailer comes after the stored leaf cards.
        engine.m_cLeafInfo.m_nLevelCount = count;
        break;
      }
      case 9012: engine.m_fFirstLevelShare = reader.ReadFloat(); break;
      case 9013: engine.m_fBranchWeightRandom = reader.ReadFloat(); break;
      case 9014: engine.m_fBranchKeepThreshold = reader.ReadFloat(); break;
      default: Fail("malformed engine lod data");
    }
  });
}

void ParseSptLodInfo(STreeRecords& tree, CSptReader& reader) {
  ReadFields(reader, 9001, [&](int32_t token) {
    switch (token) {
      case 9002: tree.m_nTransitionMode = reader.ReadInt(); break;
      case 9003: tree.m_fTransitionWidth = reader.ReadFloat(); break;
      case 9004: tree.m_fTransitionExponent = reader.ReadFloat(); break;
      case 9005: ParseSptEngineLod(tree.m_cEngine, reader); break;
      case 9009: tree.m_fLeafSizeStep = reader.ReadFloat(); break;
      default: Fail("malformed lod info");
    }
    // Runs after each field and before ReadFields fetches the next token. Data that stops between
    // two fields thus gets an error naming this section.
    if (reader.AtEnd()) Fail("premature end of file reached parsing new lod info");
  });
}

void ParseSptTextureCoords(STreeRecords& tree, CSptReader& reader) {
  // Starts from a new table, so a repeated section discards the earlier one.
  // ParseSptTextureCoords2, by contrast, adds to or overwrites fields of the table made here.
  tree.m_pTexCoords = std::make_unique<CTextureCoordTable>();
  CTextureCoordTable& table = *tree.m_pTexCoords;
  ReadFields(reader, 10001, [&](int32_t token) {
    switch (token) {
      case 10002: ReadCoordList(reader, table.m_vLeafCoords, false); break;
      // The kit-wide flip switch is consulted while loading and its effect is stored in the
      // coordinates. It applies to the billboard list alone; leaf and frond lists keep their
      // signs.
      case 10003: ReadCoordList(reader, table.m_vBillboardCoords, TreeKit().m_bTextureFlip); break;
      case 10004: ReadCoordList(reader, table.m_vFrondCoords, false); break;
      case 10005: table.m_strComposite = ReduceTextureName(reader.ReadString()); break;
      case 10006: table.m_bHorizontalBillboard = reader.ReadBool(); break;
      case 10007: table.m_b360Billboards = reader.ReadBool(); break;
      default: Fail("malformed texture coord info");
    }
    if (reader.AtEnd()) Fail("premature end of file reached parsing texture coordinate info");
  });
}

void ParseSptTextureCoords2(CTextureCoordTable& table, CSptReader& reader) {
  ReadFields(reader, 20001, [&](int32_t token) {
    switch (token) {
      case 20002: table.m_strComposite = ReduceTextureName(reader.ReadString()); break;
      case 20003: table.m_bHorizontalBillboard = reader.ReadBool(); break;
      case 20004: table.m_b360Billboards = reader.ReadBool(); break;
      case 20005:
        for (float& v : table.m_afSelfShadowCoords) v = reader.ReadFloat();
        break;
      default: Fail("malformed texture coord info");
    }
    if (reader.AtEnd()) Fail("premature end of file reached parsing texture coordinate info");
  });
}

// The section knows a single field, 11002. If it is repeated the last value stands, and
// LoadSptRecords copies it to the tree at the end.
void ParseSptNewWindInfo(CTreeEngine& engine, CSptReader& reader) {
  ReadFields(reader, 11001, [&](int32_t token) {
    if (token != 11002) Fail("malformed new wind info");
    engine.m_nWindLevel = reader.ReadInt();
    if (reader.AtEnd()) Fail("premature end of file reached parsing new wind info");
  });
}

void ParseSptCollisionObjects(STreeRecords& tree, CSptReader& reader) {
  tree.m_pCollision = std::make_unique<std::vector<CCollisionObject>>();
  ReadFields(reader, 12001, [&](int32_t token) {
    CCollisionObject object;
    // Refusing other tokens first means the switch below needs no default, and that the position
    // is read only for a known shape.
    if (token < 12002 || token > 12004) Fail("malformed collision object info");
    reader.ReadTriple(object.m_afPosition);
    // The number of sizes depends on the shape: one float for a sphere, two for a cylinder, three
    // for a box. A cylinder record is therefore five floats after its token, 20 bytes with the
    // position. The types stored match the values of ECollisionType.
    switch (token) {
      case 12002: object.m_nType = 0, object.m_afDimensions[0] = reader.ReadFloat(); break;
      case 12003:
        object.m_nType = 1;
        object.m_afDimensions[0] = reader.ReadFloat();
        object.m_afDimensions[1] = reader.ReadFloat();
        break;
      case 12004:
        object.m_nType = 2;
        reader.ReadTriple(object.m_afDimensions);
        break;
    }
    tree.m_pCollision->push_back(object);
    if (reader.AtEnd()) Fail("premature end of file reached parsing collision object info");
  });
}

void ParseSptFrondTexture(SFrondTexture& texture, CSptReader& reader) {
  ReadFields(reader, 14001, [&](int32_t token) {
    switch (token) {
      case 14002: texture.m_strTexture = ReduceTextureName(reader.ReadString()); break;
      case 14003: texture.m_fSizeFactor = reader.ReadFloat(); break;
      case 14004: texture.m_fAspect = reader.ReadFloat(); break;
      case 14005: texture.m_fMinAngleOffset = reader.ReadFloat(); break;
      case 14006: texture.m_fMaxAngleOffset = reader.ReadFloat(); break;
      default: FailToken("malformed frond texture information (token %d)", token);
    }
  });
}

void ParseSptFrondInfo(CFrondEngine& fronds, CSptReader& reader) {
  ReadFields(reader, 13001, [&](int32_t token) {
    // Passes the value through when it lies in the inclusive range and throws otherwise, naming
    // the token of the field being read.
    auto atLeast = [&](int32_t value, int32_t minimum, int32_t maximum) {
      // Counts that the frond geometry divides by or loops over must be usable.
      if (value < minimum || value > maximum) FailToken("malformed frond info (token %d)", token);
      return value;
    };
    switch (token) {
      case 13002: fronds.m_nFirstLevel = reader.ReadInt(); break;
      case 13003: fronds.m_nType = reader.ReadInt(); break;
      case 13004: fronds.m_nBlades = atLeast(reader.ReadInt(), 1, CFrondEngine::kVertexBudget); break;
      case 13005: fronds.m_cProfile.FromText(reader.ReadString()); break;
      case 13006: fronds.m_nProfileSegments = atLeast(reader.ReadInt(), 2, CFrondEngine::kVertexBudget); break;
      case 13007: fronds.m_bEnabled = reader.ReadBool(); break;
      case 13008: {
        // As with leaf textures, eight bytes per entry is a low estimate that limits the
        // allocation. The token read before each entry only steps over its opening.
        const int32_t n = reader.ReadCount(8, "malformed frond info (token 13008)");
        fronds.m_vTextures.assign(n, SFrondTexture());
        for (SFrondTexture& texture : fronds.m_vTextures) {
          reader.ReadToken();
          ParseSptFrondTexture(texture, reader);
        }
        break;
      }
      case 13009: fronds.m_nLodLevels = atLeast(reader.ReadInt(), 1, kMaxLodLevels); break;
      case 13010: fronds.m_fFirstLodFraction = reader.ReadFloat(); break;
      case 13011: fronds.m_fLastLodFraction = reader.ReadFloat(); break;
      case 13012: fronds.m_fLodRandomness = reader.ReadFloat(); break;
      case 13013: fronds.m_fLargestMargin = reader.ReadFloat(); break;
      // Each level of detail keeps at least these many segments of the frond's length and profile: more
      // than a frond can have would only overflow the sums that reduce them.
      case 14007: fronds.m_nMinLengthSegments = atLeast(reader.ReadInt(), 0, CFrondEngine::kVertexBudget); break;
      case 14008: fronds.m_nMinProfileSegments = atLeast(reader.ReadInt(), 0, CFrondEngine::kVertexBudget); break;
      default: FailToken("malformed frond info (token %d)", token);
    }
  });
}

void Expect(CSptReader& reader, int32_t token, const char* message) {
  if (reader.ReadToken() != token) Fail(message);
}

// The section carries no count: it must hold one pair of fields, in this fixed order, for each
// branch level already parsed. With three levels that is six fields and then 15001.
void ParseSptTextureControls(CTreeEngine& engine, CSptReader& reader) {
  for (CBranchLevel& level : engine.m_vLevels) {
    Expect(reader, 15002, "malformed texture controls");
    level.m_bRandomTextureOffset = reader.ReadBool();
    Expect(reader, 15003, "malformed texture controls");
    level.m_fTextureOffset = reader.ReadFloat();
  }
  Expect(reader, 15001, "malformed texture controls");
}

// Laid out per branch level like the texture controls, with eleven fields in fixed order: an
// exponent, a count and nine values. The levels must already be in place, which the main body sees
// to.
void ParseSptFlareInfo(CTreeEngine& engine, CSptReader& reader) {
  const char* message = "malformed flare info";
  for (CBranchLevel& level : engine.m_vLevels) {
    Expect(reader, 16002, message);
    level.m_fSegmentExponent = reader.ReadFloat();
    Expect(reader, 16003, message);
    level.m_nFlareCount = reader.ReadInt();
    if (level.m_nFlareCount > kMaxFlares) Fail(message);
    for (int i = 0; i < 9; ++i) {
      // The nine values carry consecutive tokens, from 16004 at i = 0 to 16012 at i = 8. The next
      // number, 16013, is a trailer token of its own and is handled in LoadSptRecords.
      Expect(reader, 16004 + i, message);
      *level.FlareValues(i) = reader.ReadFloat();
    }
  }
  Expect(reader, 16001, message);
}

void ParseSptSelfShadow(STreeRecords& tree, CSptReader& reader) {
  tree.m_pSelfShadow = std::make_unique<CSelfShadowProjection>();
  CSelfShadowProjection& shadow = *tree.m_pSelfShadow;
  ReadFields(reader, 18001, [&](int32_t token) {
    switch (token) {
      case 18002: reader.ReadTriple(shadow.m_afAxis1); break;
      case 18003: reader.ReadTriple(shadow.m_afAxis2); break;
      case 18004: reader.ReadTriple(shadow.m_afThird); break;
      case 18005: shadow.m_strTexture = ReduceTextureName(reader.ReadString()); break;
      default: FailToken("malformed frond info (token %d)", token);
    }
  });
}

// Unlike the other sections, this one ignores tokens it does not know instead of failing, and
// treats them as having no value. If several texts are present, the last one is kept.
void ParseSptUserText(STreeRecords& tree, CSptReader& reader) {
  int32_t token = reader.ReadToken();
  for (;;) {
    if (token == 19002) {
      // The full stored length is consumed even when the text ends early, which keeps the reader
      // aligned with the next token.
      const std::string text = reader.ReadString();
      // A zero-terminated copy: the text ends at its first zero byte.
      tree.m_strUserText = std::string(text.c_str());
    }
    token = reader.ReadToken();
    if (token == 19001) return;
  }
}

}  // namespace

// The bracketed part is always appended. Without a system error it is empty, so "malformed lod
// info" reads "malformed lod info []". The errno text is fetched here, so no call that could
// change errno may come between the failure and the throw.
DizFileError::DizFileError(const std::string& message, bool withSystemError)
    : std::runtime_error(message + " [" + (withSystemError ? std::strerror(errno) : "") + "]") {}

CSptReader::CSptReader(const void* data, size_t size)
    : m_vBytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

// The bounds check behind the reads below. Comparing n with what remains, rather than adding it to
// the position, avoids overflow for a huge n, and on failure the position has not moved.
const uint8_t* CSptReader::Take(size_t n) {
  if (n > Remaining()) throw DizFileError("premature end of file");
  const uint8_t* at = m_vBytes.data() + m_nPos;
  m_nPos += static_cast<int32_t>(n);
  return at;
}

int32_t CSptReader::ReadInt() {
  int32_t v;
  // Copied rather than read through a cast pointer, because values may sit at any offset after
  // strings and single bytes. The bytes are taken in the machine's own order.
  std::memcpy(&v, Take(4), 4);
  return v;
}

// Looks at the next four bytes without consuming them, which lets ParseSptFile test for an
// optional section and leave any other token for the trailer loop.
int32_t CSptReader::PeekInt() const {
  if (Remaining() < 4) throw DizFileError("premature end of file");
  int32_t v;
  std::memcpy(&v, m_vBytes.data() + m_nPos, 4);
  return v;
}

float CSptReader::ReadFloat() {
  float v;
  std::memcpy(&v, Take(4), 4);
  return v;
}

// A flag takes one byte, not four, and any value other than zero counts as true.
bool CSptReader::ReadBool() { return *Take(1) != 0; }
uint8_t CSptReader::ReadByte() { return *Take(1); }

void CSptReader::ReadTriple(float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = ReadFloat();
}

// A string is a four-byte length followed by that many bytes, with no terminator expected: length
// 3 uses seven bytes in all. A zero or negative length yields an empty string and uses only the
// length itself. Take checks the length before the string is allocated.
std::string CSptReader::ReadString() {
  const int32_t n = ReadInt();
  if (n <= 0) return std::string();
  const uint8_t* bytes = Take(static_cast<size_t>(n));
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

int32_t CSptReader::ReadWideInt() {
  const int32_t v = ReadInt();
  Take(4);
  return v;
}

// Reads a count and refuses it if the remaining data could not hold that many entries of minBytes
// each. With 100 bytes left and 32 per entry, 3 passes and 4 fails. minBytes must be positive, as
// it is a divisor.
int32_t CSptReader::ReadCount(int minBytes, const char* message) {
  const int32_t n = ReadInt();
  if (n < 0 || static_cast<size_t>(n) > Remaining() / static_cast<size_t>(minBytes)) Fail(message);
  return n;
}

// Keeps what follows the last slash of either kind, so "art/trees/oak.tga" becomes "oak.tga". A
// name without slashes is kept whole, and one that ends in a slash becomes empty.
std::string ReduceTextureName(const std::string& name) {
  const size_t cut = name.find_last_of("/\\");
  std::string reduced = cut == std::string::npos ? name : name.substr(cut + 1);
  // Names are kept to 1023 characters.
  if (reduced.size() > 1023) reduced.resize(1023);
  return reduced;
}

// Expects the opening token, the signature and then one or more sections in any order up to 1001.
// The closing token is tested only after a section, so a body without sections is refused. The
// result is true whenever it returns; failures leave by exception.
bool ParseSptFile(CTreeEngine& engine, CSptReader& reader) {
  if (reader.ReadToken() != 1000) Fail("missing begin_file token");
  if (reader.ReadString() != "__DizSpt_02_") Fail("not a valid SpeedTree SPT file");
  int32_t token = reader.ReadToken();
  for (;;) {
    switch (token) {
      case 1002: ParseSptGeneralTreeInfo(engine, reader); break;
      case 1004: ParseSptLeafInfo(engine, reader); break;
      case 1011: ParseSptWindInfo(engine, reader); break;
      default: Fail("malformed SpeedTree SPT file");
    }
    token = reader.ReadToken();
    if (token == 1001) break;
  }
  // The leaf cards are optional. Checking that four bytes remain keeps PeekInt from throwing on a
  // file that ends here, and a token other than 7000 stays unread for LoadSptRecords.
  if (!reader.AtEnd() && reader.Remaining() >= 4 && reader.PeekInt() == 7000) {
    reader.ReadToken();
    ParseSptLeafLod(engine, reader);
  }
  return true;
}

// Fills the records in place. The main body must come first, because the texture control and flare
// sections of the trailer walk the branch levels it creates.
void LoadSptRecords(STreeRecords& tree, const void* data, size_t size) {
  CSptReader reader(data, size);
  ParseSptFile(tree.m_cEngine, reader);
  CTreeEngine& engine = tree.m_cEngine;
  bool more = true;
  // Trailer sections are all optional and may come in any order, so a file that ends right after
  // the main body loads with the records' existing values for the rest.
  while (more && !reader.AtEnd()) {
    switch (reader.ReadToken()) {
      case 8000: ParseSptLighting(tree.m_cLighting, reader); break;
      case 9000: ParseSptLodInfo(tree, reader); break;
      case 10000: ParseSptTextureCoords(tree, reader); break;
      case 11000: ParseSptNewWindInfo(engine, reader); break;
      case 12000: ParseSptCollisionObjects(tree, reader); break;
      case 13000: ParseSptFrondInfo(tree.m_cFrondEngine, reader); break;
      case 15000: ParseSptTextureControls(engine, reader); break;
      case 16000: ParseSptFlareInfo(engine, reader); break;
      case 16013: engine.m_nFlareSeed = reader.ReadInt(); break;
      case 16014: tree.m_fTransitionOffset = reader.ReadFloat(); break;
      case 18000: ParseSptSelfShadow(tree, reader); break;
      case 19000: ParseSptUserText(tree, reader); break;
      case 20000:
        // Without an earlier table the block is not read: its first field then ends the trailer.
        if (tree.m_pTexCoords) ParseSptTextureCoords2(*tree.m_pTexCoords, reader);
        break;
      // An unknown token ends the trailer without an error, and whatever follows is left out of
      // the records.
      default:
        if (reader.Remaining() >= 4) reader.ReadToken();
        more = false;
        break;
    }
  }
  // These copies wait until the whole trailer is read, since the sections that supply them have no
  // fixed order. When a section is absent, the value already in the source record is copied.
  tree.m_cLeafGeometry.m_bStaticLit = tree.m_cLighting.m_nLeafMethod == 1;
  tree.m_nWindLevel = engine.m_nWindLevel;
  tree.m_nFirstFrondLevel = tree.m_cFrondEngine.m_nFirstLevel;
  // Mode 2 is turned into mode 1 with an offset of one half. Doing this after the loop makes the
  // 0.5 win over any offset read from token 16014, wherever that token stood.
  if (tree.m_nTransitionMode == 2) {
    tree.m_nTransitionMode = 1;
    tree.m_fTransitionOffset = 0.5f;
  }
}
