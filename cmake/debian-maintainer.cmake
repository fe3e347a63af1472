# The Debian package's maintainer is whoever builds it, found as Debian's own
# dch finds it: DEBFULLNAME and DEBEMAIL (DEBEMAIL may hold "Name <address>"),
# then NAME and EMAIL, else the full name from the user database and the login
# name at the machine's mail name (/etc/mailname, else the host's full name,
# else its name).
# The project keeps no address of its own to put there.
function(korvane_debian_maintainer result)
    set(name "$ENV{DEBFULLNAME}")
    if(name STREQUAL "")
        set(name "$ENV{NAME}")
    endif()
    set(address "$ENV{DEBEMAIL}")
    if(address STREQUAL "")
        set(address "$ENV{EMAIL}")
    endif()
    if(address MATCHES "^(.*[^ ]) *<([^>]+)>$")
        if(name STREQUAL "")
            set(name "${CMAKE_MATCH_1}")
        endif()
        set(address "${CMAKE_MATCH_2}")
    endif()

    execute_process(COMMAND id -un OUTPUT_VARIABLE login OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(name STREQUAL "")
        execute_process(COMMAND getent passwd "${login}"
            OUTPUT_VARIABLE entry OUTPUT_STRIP_TRAILING_WHITESPACE)
        string(REPLACE ":" ";" fields "${entry}")
        list(LENGTH fields count)
        if(count GREATER 4)
            list(GET fields 4 gecos)
            string(REGEX REPLACE ",.*" "" name "${gecos}")
        endif()
        if(name STREQUAL "")
            set(name "${login}")
        endif()
    endif()
    if(address STREQUAL "")
        set(mailname "")
        if(EXISTS /etc/mailname)
            file(STRINGS /etc/mailname mailname LIMIT_COUNT 1)
        endif()
        if(mailname STREQUAL "")
            execute_process(COMMAND hostname --fqdn
                OUTPUT_VARIABLE mailname OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        endif()
        # A host whose name does not resolve has no full name.
        if(mailname STREQUAL "")
            cmake_host_system_information(RESULT mailname QUERY HOSTNAME)
        endif()
        set(address "${login}@${mailname}")
    endif()
    set(${result} "${name} <${address}>" PARENT_SCOPE)
endfunction()
