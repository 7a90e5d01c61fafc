SoundDataCount  1
SoundData00     0.0 "sound/ui/sample_chime.wav"
