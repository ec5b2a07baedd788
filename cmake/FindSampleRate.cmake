# FindSampleRate.cmake -- libsamplerate, which brings grotto-mkmusic's WAV instruments
# to their notes' rates: SampleRate_FOUND and the target SampleRate::SampleRate.
include(GrottoPkgConfigFind)
grotto_pkg_config_find(SampleRate samplerate)
