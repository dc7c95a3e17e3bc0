# The generated assets' stamp and how a build tree takes another tree's
# assets instead of making them (cmake -P, at build time).
#
#   -DMODE=write -DINPUTS=FILE -DROOT=DIR -DSTAMP=FILE
#       after the generator has made the assets: the stamp holds the hash of
#       its inputs (the files INPUTS lists, one a line, named relative to ROOT
#       where they lie under it), so that another tree can tell whether the
#       assets are those its own inputs make.
#   -DMODE=take -DINPUTS=FILE -DROOT=DIR -DSTAMP=FILE -DFROM=TREE -DOUT=DIR
#          -DSHEETS=DIR -DFOLDERS=a;b;...
#       copies the folders of TREE's application folder and its contact
#       sheets into OUT and SHEETS, only when TREE's stamp holds the hash of
#       this tree's inputs: stale assets fail the build, never pass for new.
#
# The stamp is written last and whole; it is removed before the generator or
# the copy begins, so a failed step leaves none.
cmake_minimum_required(VERSION 3.20)

function(inputsHash out)
    file(STRINGS "${INPUTS}" files)
    set(all "")
    foreach(f IN LISTS files)
        if(NOT EXISTS "${f}")
            message(FATAL_ERROR "asset input ${f} is missing: configure the tree again")
        endif()
        file(SHA256 "${f}" h)
        file(RELATIVE_PATH rel "${ROOT}" "${f}")
        if(rel MATCHES "^\\.\\./")
            set(rel "${f}")
        endif()
        string(APPEND all "${rel} ${h}\n")
    endforeach()
    string(SHA256 hash "${all}")
    set(${out} "${hash}" PARENT_SCOPE)
endfunction()

function(writeStamp hash)
    file(WRITE "${STAMP}.part" "inputs ${hash}\n")
    file(RENAME "${STAMP}.part" "${STAMP}")
endfunction()

inputsHash(hash)
if(MODE STREQUAL "write")
    writeStamp("${hash}")
elseif(MODE STREQUAL "take")
    file(REMOVE "${STAMP}")
    set(theirs "${FROM}/tools/assetgen/assets.stamp")
    if(NOT EXISTS "${theirs}")
        message(FATAL_ERROR "KVR_ASSETS_FROM: ${FROM} has no generated assets (no ${theirs}): build it first")
    endif()
    file(STRINGS "${theirs}" stamp LIMIT_COUNT 1)
    if(NOT stamp STREQUAL "inputs ${hash}")
        message(FATAL_ERROR "KVR_ASSETS_FROM: the assets of ${FROM} were made from other inputs than this "
                            "tree's (its stamp: \"${stamp}\"): build that tree first")
    endif()
    foreach(folder IN LISTS FOLDERS)
        if(NOT IS_DIRECTORY "${FROM}/app/${folder}")
            message(FATAL_ERROR "KVR_ASSETS_FROM: ${FROM}/app/${folder} is missing")
        endif()
        file(REMOVE_RECURSE "${OUT}/${folder}")
        file(COPY "${FROM}/app/${folder}" DESTINATION "${OUT}")
    endforeach()
    file(REMOVE_RECURSE "${SHEETS}")
    if(IS_DIRECTORY "${FROM}/app-sheets")
        file(MAKE_DIRECTORY "${SHEETS}")
        file(COPY "${FROM}/app-sheets/" DESTINATION "${SHEETS}")
    endif()
    writeStamp("${hash}")
else()
    message(FATAL_ERROR "AssetStamp.cmake: MODE is write or take, not \"${MODE}\"")
endif()
