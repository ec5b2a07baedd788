# FindFFmpeg.cmake -- FFmpeg's libraries that the video encoder uses: FFmpeg_FOUND and
# the target FFmpeg::FFmpeg.
include(GrottoPkgConfigFind)
grotto_pkg_config_find(FFmpeg libavformat libavcodec libavutil libswscale)
