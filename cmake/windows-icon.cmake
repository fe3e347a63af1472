# korvane.ico, rendered from packaging/korvane.svg at the sizes Explorer, the
# Start menu and "Installed apps" ask for (rsvg-convert from librsvg2-bin,
# icotool from icoutils), into KORVANE_WINDOWS_ICON. The rule belongs to the
# directory that includes this file; others use the file once that
# directory's target is built.
set(KORVANE_WINDOWS_ICON ${CMAKE_BINARY_DIR}/icon/korvane.ico)
find_program(KORVANE_RSVG_CONVERT rsvg-convert)
find_program(KORVANE_ICOTOOL icotool)

function(korvane_add_windows_icon_rule)
    get_filename_component(icon_dir ${KORVANE_WINDOWS_ICON} DIRECTORY)
    set(pngs)
    set(render_pngs)
    foreach(size 16 24 32 48 64 256)
        set(png ${icon_dir}/${size}.png)
        list(APPEND pngs ${png})
        list(APPEND render_pngs COMMAND ${KORVANE_RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
            ${PROJECT_SOURCE_DIR}/packaging/korvane.svg)
    endforeach()
    add_custom_command(OUTPUT ${KORVANE_WINDOWS_ICON}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
        ${render_pngs}
        COMMAND ${KORVANE_ICOTOOL} -c -o ${KORVANE_WINDOWS_ICON} ${pngs}
        DEPENDS ${PROJECT_SOURCE_DIR}/packaging/korvane.svg
        VERBATIM)
endfunction()
