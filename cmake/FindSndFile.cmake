# FindSndFile.cmake -- libsndfile, which reads grotto-mkmusic's WAV instruments:
# SndFile_FOUND and the target SndFile::SndFile.
include(GrottoPkgConfigFind)
grotto_pkg_config_find(SndFile sndfile)
