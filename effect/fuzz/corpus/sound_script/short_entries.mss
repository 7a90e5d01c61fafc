SoundDataCount 3
SoundData00 0
SoundData01 x y
