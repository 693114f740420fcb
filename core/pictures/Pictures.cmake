# The built-in pictures: drawn by a small generator at build time and compiled
# into tscore.
add_executable(ts_make_pictures ${CMAKE_CURRENT_LIST_DIR}/MakePictures.cpp ${PROJECT_SOURCE_DIR}/core/FF_HAV.cpp)
# the pictures are packed with the BEST coder (its codecs only, without tscore)
target_include_directories(ts_make_pictures PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(ts_make_pictures PRIVATE HAV_CODECS_ONLY)
set(TS_PICTURES_CPP ${CMAKE_CURRENT_BINARY_DIR}/BuiltinPictures.cpp)
add_custom_command(OUTPUT ${TS_PICTURES_CPP}
  COMMAND ts_make_pictures ${TS_PICTURES_CPP}
  DEPENDS ts_make_pictures
  COMMENT "Drawing the built-in pictures")
target_sources(tscore PRIVATE ${TS_PICTURES_CPP})
