# The release: one folder, <build>/release, with every host's package, the
# sources and their checksums, made by
#   cmake --build build --target release
# from a build of the tests with the other hosts' programs (the README's
# test command). Every name and text in it takes the version of project().

# The date of the newest changelog entry is the release's date: the FreeDOS
# metadata's Entered-date; the time of its signature line is the time of
# every archived file and of every package (SOURCE_DATE_EPOCH, set by
# make-release.sh), so that the same sources give the same archives.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog runlatch_signature REGEX "^ -- " LIMIT_COUNT 1)
if(NOT runlatch_signature MATCHES ", ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: no date in the newest entry's signature line")
endif()
set(runlatch_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND runlatch_months ${CMAKE_MATCH_2} runlatch_month)
math(EXPR runlatch_month "${runlatch_month} + 1")
set(runlatch_day ${CMAKE_MATCH_1})
set(runlatch_year ${CMAKE_MATCH_3})
foreach(part runlatch_month runlatch_day)
  if(${part} LESS 10)
    set(${part} 0${${part}})
  endif()
endforeach()
set(RUNLATCH_RELEASE_DATE ${runlatch_year}-${runlatch_month}-${runlatch_day})

# The texts of the FreeDOS package, made DOS text files: CR LF here, code
# page 437 by the release script.
set(runlatch_release_texts ${PROJECT_BINARY_DIR}/release-texts)
configure_file(${PROJECT_SOURCE_DIR}/packaging/runlatch.lsm ${runlatch_release_texts}/RUNLATCH.LSM
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/doc/runlatch-dos.txt ${runlatch_release_texts}/RUNLATCH.TXT
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${runlatch_release_texts}/LICENSE.TXT
               @ONLY NEWLINE_STYLE CRLF)

# The INSTALL text of each static tarball.
foreach(RUNLATCH_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR} aarch64)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/INSTALL-static.txt
                 ${runlatch_release_texts}/INSTALL-${RUNLATCH_ARCHITECTURE} @ONLY)
endforeach()

get_property(runlatch_packaged_targets GLOBAL PROPERTY runlatch_packaged_targets)
if(TARGET runlatch_windows_build AND TARGET runlatch_dos_programs AND TARGET runlatch_arm64_build
   AND TARGET runlatch_static_program)
  add_custom_target(release
    COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/make-release.sh ${PROJECT_SOURCE_DIR}
            ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} ${RUNLATCH_RELEASE_DATE}
            ${PROJECT_BINARY_DIR}/release
    DEPENDS runlatch runlatch_static_program runlatch_windows_build runlatch_dos_programs
            runlatch_arm64_build ${runlatch_packaged_targets}
    USES_TERMINAL
    VERBATIM)
else()
  add_custom_target(release
    COMMAND ${CMAKE_COMMAND} -E echo
            "release: this build tree lacks the DOS, Windows or arm64 programs; make it with the README's test command"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
