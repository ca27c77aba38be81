# The ZIP package for Windows: runlatch.exe and the manual as plain text.
#   cmake --build --preset windows --target package   (runlatch-<version>-win64.zip)
install(TARGETS runlatch RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/doc/runlatch-windows.txt DESTINATION . RENAME RUNLATCH.TXT)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.TXT)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME runlatch)
set(CPACK_PACKAGE_VENDOR "The RUNLATCH authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "run a command on a given date, at most once a day")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
