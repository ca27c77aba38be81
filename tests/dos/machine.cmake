# The test programs for the machine around RUNLATCH.EXE, beside the other
# DOS test programs, and their tests in the same test program. Included
# from platform/dos/cross_build.cmake.
set(runlatch_dos_machine_files)
foreach(source state.asm needmem.asm resident/CRITERR.ASM resident/KEYTYPE.ASM resident/RESSTAT.ASM
    resident/CRITPRB.ASM resident/KEYPRB.ASM)
  get_filename_component(program ${source} NAME_WE)
  string(TOUPPER ${program} name)
  set(output ${runlatch_dos_programs}/${name}.COM)
  if(program STREQUAL "needmem")
    set(output ${runlatch_dos_programs}/${name}.EXE)  # an MZ header of its own
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${runlatch_dos_programs}
    COMMAND ${RUNLATCH_DOS_TOOL_nasm} -f bin -i ${PROJECT_SOURCE_DIR}/tests/dos/resident/
            -o ${output} ${PROJECT_SOURCE_DIR}/tests/dos/${source}
    DEPENDS ${PROJECT_SOURCE_DIR}/tests/dos/${source} ${PROJECT_SOURCE_DIR}/tests/dos/resident/PRINT.INC
    COMMENT "${output}")
  list(APPEND runlatch_dos_machine_files ${output})
endforeach()
add_custom_target(runlatch_dos_machine_programs ALL DEPENDS ${runlatch_dos_machine_files})
add_dependencies(dos_tests runlatch_dos_machine_programs)
target_sources(dos_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/dos/machine_test.cpp)
