# Installation and the Debian package.
#   cmake --install build [--prefix DIR]      (DESTDIR=... works as usual)
#   cd build && cpack -G DEB                  (runlatch_<version>_<arch>.deb)

include(GNUInstallDirs)

install(TARGETS runlatch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the changelog are installed compressed, as Debian wants;
# man reads a page either way, so the plain files go in where gzip is missing.
find_program(GZIP_PROGRAM gzip)
function(runlatch_install_compressed source destination)
  if(NOT GZIP_PROGRAM)
    install(FILES ${source} DESTINATION ${destination})
    return()
  endif()
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/compressed/${name})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    # -n leaves out the name and time stamp, so every build gives the same bytes.
    COMMAND ${GZIP_PROGRAM} -9 -n -f ${copy}
    DEPENDS ${source}
    VERBATIM)
  add_custom_target(compressed_${name} ALL DEPENDS ${copy}.gz)
  # The release packages them, so it builds them first.
  set_property(GLOBAL APPEND PROPERTY runlatch_packaged_targets compressed_${name})
  install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()

# The page shows the version of project(), its one place.
set(RUNLATCH_MANUAL_PAGE ${CMAKE_CURRENT_BINARY_DIR}/doc/runlatch.1)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/doc/runlatch.1 ${RUNLATCH_MANUAL_PAGE} @ONLY)
runlatch_install_compressed(${RUNLATCH_MANUAL_PAGE} ${CMAKE_INSTALL_MANDIR}/man1)
runlatch_install_compressed(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

find_program(RUNLATCH_GROFF groff)
# The checks of the texts run once, in the build for this machine.
if(CMAKE_CROSSCOMPILING)
elseif(RUNLATCH_TESTS AND NOT RUNLATCH_GROFF)
  runlatch_leave_out("the manual page's check (groff)" groff-base)
elseif(RUNLATCH_TESTS)
  add_test(NAME manual_page
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/doc/check-manual.sh ${RUNLATCH_MANUAL_PAGE}
            ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_VERSION})
  set_tests_properties(manual_page PROPERTIES SKIP_RETURN_CODE 77)
endif()
# The README's login hooks, each checked with the tool its system reads it
# with and run where that can be done here, and shown alike in the manuals.
if(RUNLATCH_TESTS AND NOT CMAKE_CROSSCOMPILING)
  set(runlatch_hooks_missing)
  runlatch_find_tools(RUNLATCH_HOOK_TOOL runlatch_hooks_missing "desktop-file-validate|desktop-file-utils"
    "gio|libglib2.0-bin" "systemd-analyze|systemd" "xmllint|libxml2-utils" "groff|groff-base")
  if(runlatch_hooks_missing)
    runlatch_leave_out("the login hooks' check (login_hooks)" ${runlatch_hooks_missing})
  else()
    add_test(NAME login_hooks
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/doc/check-login-hooks.sh ${CMAKE_CURRENT_SOURCE_DIR}
              $<TARGET_FILE:runlatch> ${RUNLATCH_MANUAL_PAGE} ${CMAKE_CURRENT_BINARY_DIR}/login-hooks)
    set_tests_properties(login_hooks PROPERTIES TIMEOUT 300)
  endif()
  # The Windows batch hooks under wine, with the Windows build's program.
  if(TARGET runlatch_windows_build)
    add_test(NAME windows.login_hooks
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/doc/check-login-hooks-windows.sh ${CMAKE_CURRENT_SOURCE_DIR}
              ${CMAKE_BINARY_DIR}/windows/platform/windows/runlatch.exe
              ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/wine.sh ${CMAKE_CURRENT_BINARY_DIR}/login-hooks-windows)
    set_tests_properties(windows.login_hooks PROPERTIES TIMEOUT 300)
  endif()
  # AUTOEXEC.BAT in DOSBox, with the program the DOS tests run.
  if(TARGET runlatch_dos_programs AND RUNLATCH_LIBFAKETIME)
    add_test(NAME dos.login_hooks
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/doc/check-login-hooks-dos.sh ${CMAKE_CURRENT_SOURCE_DIR}
              ${CMAKE_BINARY_DIR}/dos-programs/RUNLATCH.EXE ${RUNLATCH_LIBFAKETIME}
              ${CMAKE_CURRENT_BINARY_DIR}/login-hooks-dos)
    set_tests_properties(dos.login_hooks PROPERTIES TIMEOUT 300)
  endif()
endif()
# A changelog records the versions of the past, so it is not generated; its
# newest entry must be the version being built.
if(RUNLATCH_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME changelog_version
    COMMAND sh -c "head -n 1 \"$1\" | grep -qxF \"runlatch ($2) unstable; urgency=medium\" || { echo \"the first entry of $1 is not version $2\"; exit 1; }"
            changelog ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog ${PROJECT_VERSION})
endif()

set(RUNLATCH_DEB_MAINTAINER "The RUNLATCH authors <runlatch@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME runlatch)
set(CPACK_PACKAGE_VENDOR "The RUNLATCH authors")
set(CPACK_PACKAGE_CONTACT "${RUNLATCH_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "run a command on a given date, at most once a day")
# Debian wants the long description in lines shorter than 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "RUNLATCH runs a command through the command interpreter on one given\n"
  "date, or every day, and at most once a day for the same command. It\n"
  "keeps a plain-text run log, ~/RUNLATCH.LOG, of every run.\n"
  "\n"
  "It is meant for login and start-up scripts: it says nothing when it has\n"
  "nothing to do, and its exit status is always 0.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RUNLATCH_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(NOT CMAKE_CROSSCOMPILING)
  # Depends is computed by dpkg-shlibdeps (package dpkg-dev) from the binary.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Built for another processor (arm64), whose C library dpkg-shlibdeps
  # does not know here: Depends is worked out when the package is made
  # (packaging/cross_depends.cmake), from the newest C library version the
  # binary asks for, which is what dpkg-shlibdeps gives for this program.
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  else()
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cross_depends.cmake)
  file(GENERATE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT
    "set(RUNLATCH_OBJDUMP \"${CMAKE_OBJDUMP}\")\nset(RUNLATCH_PACKAGED_BINARY \"$<TARGET_FILE:runlatch>\")\ninclude(\"${CMAKE_CURRENT_SOURCE_DIR}/packaging/cross_depends.cmake\")\n")
endif()

# The RPM (cpack -G RPM, with Debian's rpm package): the same files, the
# same summary and description; the licence named for RPM and the
# copyright file marked as the licence.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_AUTOREQPROV ON)
# The manual's folders belong to the system (the filesystem package).
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
set(CPACK_RPM_USER_FILELIST "%license ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}/copyright"
                            "%doc ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}/changelog.gz")
# The same bytes from the same sources: the build time and every file's
# time from SOURCE_DATE_EPOCH (the release sets it), no build host's name,
# no build-id links beside the files.
string(CONCAT CPACK_RPM_SPEC_MORE_DEFINE
  "%define _buildhost reproducible\n"
  "%define use_source_date_epoch_as_buildtime 1\n"
  "%define clamp_mtime_to_source_date_epoch 1\n"
  "%define _build_id_links none\n")

include(CPack)

include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)
