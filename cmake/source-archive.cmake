# Packs Korvane's own source, the files git tracks (the tree's state as it is,
# edits included), into ARCHIVE under one folder named FOLDER. Run with
# cmake -P, with SOURCE_DIR, FILE_LIST (one path a line, relative to
# SOURCE_DIR), FOLDER and ARCHIVE set.
file(STRINGS ${FILE_LIST} files)
get_filename_component(work ${ARCHIVE} DIRECTORY)
set(stage ${work}/source-stage)
file(REMOVE_RECURSE ${stage})
foreach(file IN LISTS files)
    get_filename_component(folder ${stage}/${FOLDER}/${file} DIRECTORY)
    file(COPY ${SOURCE_DIR}/${file} DESTINATION ${folder})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${ARCHIVE} ${FOLDER}
    WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${stage})
