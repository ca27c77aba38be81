# The test machines in qemu: Debian's kernel, an initramfs built for each
# kind of test, qemu under TCG within a wall-clock limit. Included by every
# folder whose tests boot one; it may be included more than once.
#
# It sets:
#   RUNLATCH_VM_MISSING  the Debian packages that are missing; empty when a
#                        machine can be built and booted here
#   RUNLATCH_VM_KERNEL   the kernel image (boot/vmlinuz-VERSION)
#   RUNLATCH_VM_MODULES  its modules' folder (lib/modules/VERSION)
#   RUNLATCH_VM_RUN      the command that boots a machine (run-vm.sh, whose
#                        opening comment says how): sh and the script
#   RUNLATCH_VM_DISK_MODULES  the modules a virtio disk with ext4 needs
#                        (those they depend on come with them)
# and runlatch_vm_initramfs(), below.
#
# The kernel comes from RUNLATCH_VM_ROOT, where .ci/run unpacks Debian's
# linux-image-amd64 (tests/vm/extract-packages.sh: no initramfs is rebuilt,
# nothing is installed), or else from the installed kernel (/boot and
# /lib/modules).

set(RUNLATCH_VM_ROOT "/opt/runlatch-vm" CACHE PATH
  "Where Debian's kernel package is unpacked for the tests in qemu (tests/vm/extract-packages.sh)")
set(RUNLATCH_VM_DIR ${CMAKE_CURRENT_LIST_DIR})

find_program(RUNLATCH_VM_QEMU NAMES qemu-system-x86_64)
find_program(RUNLATCH_VM_BUSYBOX NAMES busybox)
find_program(RUNLATCH_VM_TIMEOUT NAMES timeout)
find_program(RUNLATCH_VM_GZIP NAMES gzip)

# The newest kernel under ROOT whose modules are there too.
function(runlatch_vm_find_kernel root kernel_var modules_var)
  file(GLOB kernels "${root}/boot/vmlinuz-*")
  if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.18)
    list(SORT kernels COMPARE NATURAL ORDER DESCENDING)
  else()
    list(SORT kernels)
    list(REVERSE kernels)
  endif()
  foreach(kernel IN LISTS kernels)
    string(REGEX REPLACE ".*/vmlinuz-" "" version "${kernel}")
    if(EXISTS "${root}/lib/modules/${version}/modules.order")
      set(${kernel_var} "${kernel}" PARENT_SCOPE)
      set(${modules_var} "${root}/lib/modules/${version}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${kernel_var} "" PARENT_SCOPE)
  set(${modules_var} "" PARENT_SCOPE)
endfunction()

runlatch_vm_find_kernel("${RUNLATCH_VM_ROOT}" RUNLATCH_VM_KERNEL RUNLATCH_VM_MODULES)
if(NOT RUNLATCH_VM_KERNEL)
  runlatch_vm_find_kernel("" RUNLATCH_VM_KERNEL RUNLATCH_VM_MODULES)
endif()

set(RUNLATCH_VM_MISSING)
if(NOT RUNLATCH_VM_QEMU)
  list(APPEND RUNLATCH_VM_MISSING qemu-system-x86)
endif()
if(NOT RUNLATCH_VM_BUSYBOX)
  list(APPEND RUNLATCH_VM_MISSING busybox-static)
endif()
if(NOT RUNLATCH_VM_TIMEOUT)
  list(APPEND RUNLATCH_VM_MISSING coreutils)
endif()
if(NOT RUNLATCH_VM_GZIP)
  list(APPEND RUNLATCH_VM_MISSING gzip)
endif()
if(NOT RUNLATCH_VM_KERNEL)
  list(APPEND RUNLATCH_VM_MISSING linux-image-amd64)
endif()

set(RUNLATCH_VM_RUN env RUNLATCH_VM_QEMU=${RUNLATCH_VM_QEMU} sh ${RUNLATCH_VM_DIR}/run-vm.sh)
set(RUNLATCH_VM_DISK_MODULES virtio_pci virtio_blk ext4 crc32c_generic)

# runlatch_vm_initramfs(TARGET OUTPUT FILE RUN SCRIPT [MODULES NAME...]
#                       [PROGRAMS TARGET_OR_PATH...] [FILES SOURCE DEST...]
#                       [DEPENDS FILE...])
# Builds OUTPUT with make-initramfs.sh in the build (target TARGET, part of
# ALL): busybox, the programs with their libraries (a target's file, built
# first), the modules with theirs, the files, and SCRIPT as what /init runs.
function(runlatch_vm_initramfs target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT;RUN" "MODULES;PROGRAMS;FILES;DEPENDS")
  set(command sh ${RUNLATCH_VM_DIR}/make-initramfs.sh ${arg_OUTPUT}
      --busybox ${RUNLATCH_VM_BUSYBOX} --run ${arg_RUN})
  set(depends ${RUNLATCH_VM_DIR}/make-initramfs.sh ${arg_RUN} ${arg_DEPENDS})
  if(arg_MODULES)
    list(APPEND command --modules ${RUNLATCH_VM_MODULES})
    foreach(module IN LISTS arg_MODULES)
      list(APPEND command --module ${module})
    endforeach()
  endif()
  foreach(program IN LISTS arg_PROGRAMS)
    if(TARGET ${program})
      list(APPEND command --program $<TARGET_FILE:${program}>)
    else()
      list(APPEND command --program ${program})
    endif()
    list(APPEND depends ${program})
  endforeach()
  list(LENGTH arg_FILES count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "runlatch_vm_initramfs(${target}): FILES takes pairs of SOURCE DEST")
  endif()
  while(arg_FILES)
    list(POP_FRONT arg_FILES source destination)
    list(APPEND command --file ${source} ${destination})
    list(APPEND depends ${source})
  endwhile()
  add_custom_command(OUTPUT ${arg_OUTPUT} COMMAND ${command} DEPENDS ${depends}
    COMMENT "The test machine's initramfs ${arg_OUTPUT}" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${arg_OUTPUT})
endfunction()
