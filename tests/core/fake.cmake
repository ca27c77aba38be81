# The fake machine the core runs over in its tests and in the fuzz targets:
# one library, whichever of them the build holds.
if(NOT TARGET runlatch_fake)
  add_library(runlatch_fake STATIC ${CMAKE_CURRENT_LIST_DIR}/fake_platform.cpp)
  target_link_libraries(runlatch_fake PUBLIC runlatch_core)
  target_include_directories(runlatch_fake PUBLIC ${CMAKE_CURRENT_LIST_DIR})
endif()
