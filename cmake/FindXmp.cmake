# FindXmp.cmake -- libxmp, which reads and walks the tracker modules grotto-mkmusic
# imports: Xmp_FOUND and the target Xmp::Xmp.
include(GrottoPkgConfigFind)
grotto_pkg_config_find(Xmp libxmp)
