# The ZIP package for Windows: runlatch.exe and the manual as plain text,
# with the CR LF line ends a Windows editor expects.
#   cmake --build --preset windows --target package   (runlatch-<version>-win64.zip)
configure_file(${PROJECT_SOURCE_DIR}/doc/runlatch-windows.txt ${CMAKE_CURRENT_BINARY_DIR}/RUNLATCH.TXT
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.TXT @ONLY NEWLINE_STYLE CRLF)
install(TARGETS runlatch RUNTIME DESTINATION .)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/RUNLATCH.TXT ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.TXT DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME runlatch)
set(CPACK_PACKAGE_VENDOR "The RUNLATCH authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "run a command on a given date, at most once a day")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
