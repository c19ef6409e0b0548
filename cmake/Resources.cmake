# Resources are copied beside the executable at configure time; editing one re-runs the configure step,
# so a build with nothing changed copies nothing.
file(GLOB_RECURSE _resource_files CONFIGURE_DEPENDS RELATIVE "${CMAKE_SOURCE_DIR}/Resources" "${CMAKE_SOURCE_DIR}/Resources/*")
foreach(_file IN LISTS _resource_files)
  configure_file("${CMAKE_SOURCE_DIR}/Resources/${_file}" "${QUILLON_RESOURCES_OUT}/${_file}" COPYONLY)
endforeach()

# Resources/youtube-dl is normally the launcher of the yt-dlp that tools/install-deps unpacked; where
# install-deps has not run, a link to the system's yt-dlp stands in. ffmpeg is a link to the system's.
# A link is made only where nothing exists yet, so a newer yt-dlp that a user put in place survives a
# rebuild.
find_program(QUILLON_YTDLP yt-dlp PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QUILLON_YTDLP yt-dlp)
find_program(QUILLON_FFMPEG ffmpeg)
set(_ytdl_link "${QUILLON_RESOURCES_OUT}/youtube-dl")
if(QUILLON_YTDLP AND NOT EXISTS "${_ytdl_link}" AND NOT IS_SYMLINK "${_ytdl_link}")
  file(CREATE_LINK "${QUILLON_YTDLP}" "${_ytdl_link}" SYMBOLIC)
endif()
set(_ffmpeg_link "${CMAKE_BINARY_DIR}/bin/Frameworks/ffmpeg")
if(QUILLON_FFMPEG AND NOT EXISTS "${_ffmpeg_link}" AND NOT IS_SYMLINK "${_ffmpeg_link}")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/bin/Frameworks")
  file(CREATE_LINK "${QUILLON_FFMPEG}" "${_ffmpeg_link}" SYMBOLIC)
endif()

add_custom_target(QuillonResources)
