# The built-in pictures: drawn by a small generator at build time and compiled
# into tscore.
# The pictures are packed with the BEST coder: the generator links the HAV
# codec files alone, without tscore.
add_executable(ts_make_pictures ${CMAKE_CURRENT_LIST_DIR}/MakePictures.cpp ${PROJECT_SOURCE_DIR}/core/FF_HAVCodec.cpp
  ${PROJECT_SOURCE_DIR}/core/FF_HAVBest.cpp)
target_include_directories(ts_make_pictures PRIVATE ${PROJECT_SOURCE_DIR})
set(TS_PICTURES_CPP ${CMAKE_CURRENT_BINARY_DIR}/BuiltinPictures.cpp)
add_custom_command(OUTPUT ${TS_PICTURES_CPP}
  COMMAND ts_make_pictures ${TS_PICTURES_CPP}
  DEPENDS ts_make_pictures
  COMMENT "Drawing the built-in pictures")
target_sources(tscore PRIVATE ${TS_PICTURES_CPP})
