# Writes the sizes of the programs, as they lie stripped in the zip's folder,
# into its README.txt, so that the text tells what the download holds. Run
# with cmake -P, with FOLDER set; the README's @KORVANE_EXE_SIZE@ and
# @KORVANECTL_EXE_SIZE@ become "11.8 MB".
file(READ ${FOLDER}/README.txt text)
foreach(program korvane korvanectl)
    file(SIZE ${FOLDER}/${program}.exe bytes)
    math(EXPR tenths "(${bytes} + 50000) / 100000")
    math(EXPR whole "${tenths} / 10")
    math(EXPR tenth "${tenths} % 10")
    string(TOUPPER ${program} name)
    string(REPLACE "@${name}_EXE_SIZE@" "${whole}.${tenth} MB" text "${text}")
endforeach()
file(WRITE ${FOLDER}/README.txt "${text}")
