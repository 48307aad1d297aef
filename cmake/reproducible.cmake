# kvx_manager.dll built the same, byte for byte, from the same sources in any
# folder at any time (scripts/reproducible.sh checks it):
#
# - the commit's time as the time stamp, not the build's: the link writes
#   none (CMakeLists.txt's --no-insert-timestamp) and tools/finish_image.py
#   the commit's (KVX_COMMIT_TIME, cmake/version_resource.cmake) into the
#   headers, the export and debug directories and the PDB, where ld writes
#   the time of the link; objcopy, which writes the time of the strip
#   otherwise, takes it from SOURCE_DATE_EPOCH (PE_OBJCOPY, for the stripped
#   DLL and its debug file);
# - the PDB: ld writes into it the real paths of the objects and of the
#   folder it links in, so the link runs in a folder of a fixed path,
#   /tmp/kvx_manager-link, one link at a time (tools/link_in_fixed_folder.py);
#   the CodeView record names the PDB as the link gave it, kvx_manager.pdb;
# - the source and build folders' paths in the debug information (and in
#   __FILE__) written as /usr/src/kvx_manager and /usr/src/kvx_manager/build;
#   in a debugger: set substitute-path /usr/src/kvx_manager CHECKOUT;
# - a fixed preferred base. GCC links every DLL with --enable-auto-image-base,
#   and ld then picks the base from a hash of the output file's name as the
#   link was given it: in the Windows build, whose DLL goes to bin/, outside
#   the plug-in's own build folder, its absolute path, so that the base
#   followed the folder the tree was built in. 0x4B560000 instead (the high half is "KV" in ASCII, easy
#   to tell in a crash dump): above the host's EXE at 0x00400000, the heaps
#   of a process that has just started and 0x10000000, where DLLs built with
#   the usual defaults crowd; below the system DLLs, from 0x60000000 up, and
#   outside ld's automatic range 0x61300000 to 0x712C0000 where other MinGW
#   DLLs go. A 32-bit host loads the plug-in there without moving it.
set(PLUGIN_IMAGE_BASE 0x4B560000)
target_link_options(kvx_manager PRIVATE -Wl,--image-base=${PLUGIN_IMAGE_BASE})
# The build folder last: it lies inside the source folder, and the last map
# given is tried first.
target_compile_options(kvx_manager PRIVATE
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}=/usr/src/kvx_manager
    -ffile-prefix-map=${CMAKE_BINARY_DIR}=/usr/src/kvx_manager/build)
set(PE_OBJCOPY ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KVX_COMMIT_TIME} ${CMAKE_OBJCOPY})
set(LINK_IN_FIXED_FOLDER ${CMAKE_SOURCE_DIR}/tools/link_in_fixed_folder.py)
set_property(TARGET kvx_manager PROPERTY RULE_LAUNCH_LINK "${Python3_EXECUTABLE} ${LINK_IN_FIXED_FOLDER}")
set_property(TARGET kvx_manager APPEND PROPERTY LINK_DEPENDS ${LINK_IN_FIXED_FOLDER})
