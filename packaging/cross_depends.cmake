# Read by cpack (CPACK_PROJECT_CONFIG_FILE) in a build for another
# processor: the Debian package's Depends, libc6 at the newest version of
# the C library's symbols that the packaged binary needs (GLIBC_x.y in its
# version references).
execute_process(COMMAND ${RUNLATCH_OBJDUMP} -p ${RUNLATCH_PACKAGED_BINARY}
  OUTPUT_VARIABLE runlatch_headers RESULT_VARIABLE runlatch_failed)
string(REGEX MATCHALL "GLIBC_[0-9]+\\.[0-9]+(\\.[0-9]+)?" runlatch_versions "${runlatch_headers}")
if(runlatch_failed OR NOT runlatch_versions)
  message(FATAL_ERROR "No C library versions in ${RUNLATCH_PACKAGED_BINARY}")
endif()
list(TRANSFORM runlatch_versions REPLACE "^GLIBC_" "")
set(runlatch_newest 0)
foreach(version ${runlatch_versions})
  if(version VERSION_GREATER runlatch_newest)
    set(runlatch_newest ${version})
  endif()
endforeach()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${runlatch_newest})")
