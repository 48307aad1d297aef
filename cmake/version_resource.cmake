# kvx_manager.dll's version resource (plugin/version.rc.in), its numbers from
# the project's version and the commit built, compiled by the MinGW resource
# compiler.
#
# The commit built: its hash (KVX_COMMIT) and its committer time in seconds
# since 1970 (KVX_COMMIT_TIME, the image's and the PDB's time stamp). Taken,
# in this order:
# - as given on the command line (-DKVX_COMMIT=... -DKVX_COMMIT_TIME=...),
#   as the tests' build of a planted copy of the sources gives it;
# - else as cmake/commit_facts.cmake reads it (git in a checkout, or
#   cmake/commit.txt in a tree `git archive` wrote; any other tree is
#   refused); a commit makes the build configure again.
#
# The build number, FileVersion's fourth field, is the commit hash's first
# 16 bits (its first four hex digits): the same in every build of one commit,
# another for another commit but for one in 65,536. Two commits that share
# those digits carry the same FileVersion; ProductVersion's text names the
# commit (12 hex digits), and tells them apart.
if(NOT DEFINED KVX_COMMIT OR NOT DEFINED KVX_COMMIT_TIME)
    include(cmake/commit_facts.cmake)
    read_commit_facts(${CMAKE_SOURCE_DIR} facts RECONFIGURE_ON_COMMIT)
    string(REGEX MATCH "^([0-9a-f]+) ([0-9]+)" facts "${facts}")
    set(KVX_COMMIT ${CMAKE_MATCH_1})
    set(KVX_COMMIT_TIME ${CMAKE_MATCH_2})
endif()
if(NOT KVX_COMMIT MATCHES "^[0-9a-f]+$" OR NOT KVX_COMMIT_TIME MATCHES "^[0-9]+$")
    message(FATAL_ERROR "KVX_COMMIT \"${KVX_COMMIT}\" is no hash, or KVX_COMMIT_TIME \"${KVX_COMMIT_TIME}\" no time")
endif()
string(LENGTH ${KVX_COMMIT} commit_length)
if(commit_length LESS 12)
    message(FATAL_ERROR "KVX_COMMIT \"${KVX_COMMIT}\" is shorter than the 12 hex digits ProductVersion names")
endif()
string(SUBSTRING ${KVX_COMMIT} 0 12 KVX_COMMIT_SHORT)
string(SUBSTRING ${KVX_COMMIT} 0 4 build_number_hex)
math(EXPR KVX_BUILD_NUMBER "0x${build_number_hex}" OUTPUT_FORMAT DECIMAL)

include(cmake/generated_banner.cmake)
generated_banner(VERSION_RESOURCE_BANNER cmake/version_resource.cmake "//" plugin/version.rc.in)
configure_file(${CMAKE_SOURCE_DIR}/plugin/version.rc.in ${GENERATED}/kvx_manager_version.rc @ONLY)
target_sources(kvx_manager PRIVATE ${GENERATED}/kvx_manager_version.rc)
