# The taking of another tree's assets (AssetStamp.cmake) over a made-up pair
# of trees: taken whole when the stamp holds the hash of the same inputs,
# refused when an input changed or the other tree has made none.
#   cmake -DSCRIPT=AssetStamp.cmake -DWORK=DIR -P AssetStampTest.cmake (its own folder:
#   the .cmake files beside the tests register tests)
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/src/data.txt" "rails\n")
file(WRITE "${WORK}/src/code.cpp" "int main() {}\n")
file(WRITE "${WORK}/inputs.txt" "${WORK}/src/data.txt\n${WORK}/src/code.cpp\n")
set(from "${WORK}/first")
file(WRITE "${from}/app/sounds/a.wav" "a")
file(WRITE "${from}/app/models/m/b.ovo" "b")
file(WRITE "${from}/app/kelvarin" "not an asset")
file(WRITE "${from}/app-sheets/icons.png" "sheet")
set(to "${WORK}/later")
file(WRITE "${to}/app/sounds/stale.wav" "left from an older build")
set(stamp "${to}/tools/assetgen/assets.stamp")

function(stampRun mode out)
    execute_process(COMMAND ${CMAKE_COMMAND} -DMODE=${mode} -DINPUTS=${WORK}/inputs.txt -DROOT=${WORK}/src
                            ${ARGN} -P ${SCRIPT}
                    RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE printed)
    # CMake wraps its messages: one line, single spaces.
    string(REGEX REPLACE "[ \n]+" " " printed "${printed}")
    set(${out} "${status}" PARENT_SCOPE)
    set(${out}_printed "${printed}" PARENT_SCOPE)
endfunction()
function(take out)
    stampRun(take r -DSTAMP=${stamp} -DFROM=${from} -DOUT=${to}/app -DSHEETS=${to}/app-sheets
             "-DFOLDERS=sounds\;models")
    set(${out} "${r}" PARENT_SCOPE)
    set(${out}_printed "${r_printed}" PARENT_SCOPE)
endfunction()

# The other tree has made nothing yet.
take(r)
if(r EQUAL 0 OR NOT r_printed MATCHES "has no generated assets")
    message(FATAL_ERROR "taken without a stamp, or refused without the reason: ${r_printed}")
endif()

# Made from the same inputs: its folders replace ours, nothing else is taken.
stampRun(write r -DSTAMP=${from}/tools/assetgen/assets.stamp)
if(NOT r EQUAL 0)
    message(FATAL_ERROR "the stamp was not written: ${r_printed}")
endif()
take(r)
if(NOT r EQUAL 0)
    message(FATAL_ERROR "not taken: ${r_printed}")
endif()
foreach(f app/sounds/a.wav app/models/m/b.ovo app-sheets/icons.png)
    file(READ "${from}/${f}" a)
    file(READ "${to}/${f}" b)
    if(NOT a STREQUAL b)
        message(FATAL_ERROR "${f} not copied as it was")
    endif()
endforeach()
if(EXISTS "${to}/app/sounds/stale.wav" OR EXISTS "${to}/app/kelvarin")
    message(FATAL_ERROR "a stale file kept, or a file the tool does not make taken")
endif()
file(READ "${from}/tools/assetgen/assets.stamp" theirs)
file(READ "${stamp}" ours)
if(NOT theirs STREQUAL ours)
    message(FATAL_ERROR "the stamps differ: ${theirs} ${ours}")
endif()

# An input changed since the other tree made its assets: refused, and our
# stamp is gone, so the next build tries again.
file(WRITE "${WORK}/src/data.txt" "signals\n")
take(r)
if(r EQUAL 0 OR NOT r_printed MATCHES "made from other inputs")
    message(FATAL_ERROR "stale assets taken, or refused without the reason: ${r_printed}")
endif()
if(EXISTS "${stamp}")
    message(FATAL_ERROR "the stamp of a refused take is kept")
endif()

# A missing input is named, not hashed as nothing.
file(REMOVE "${WORK}/src/code.cpp")
stampRun(write r -DSTAMP=${from}/tools/assetgen/assets.stamp)
if(r EQUAL 0 OR NOT r_printed MATCHES "code.cpp is missing")
    message(FATAL_ERROR "a missing input hashed: ${r_printed}")
endif()

file(REMOVE_RECURSE "${WORK}")
