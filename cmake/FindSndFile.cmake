# FindSndFile.cmake -- libsndfile, which reads grotto-mkmusic's WAV instruments, through
# pkg-config: SndFile_FOUND and the target SndFile::SndFile.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET sndfile)
endif()
if(SNDFILE_FOUND AND NOT TARGET SndFile::SndFile)
  add_library(SndFile::SndFile ALIAS PkgConfig::SNDFILE)
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(SndFile REQUIRED_VARS SNDFILE_FOUND)
