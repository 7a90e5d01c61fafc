SoundDataCount  1
SoundData00     0.3 "sound/ui/sample_chime.wav"
