SoundDataCount 2
SoundData00 0.0 "sound/a.wav"
SoundData01 0.5 "sound/b.wav"
