/*
 * Turns pictures written as text into icons: each is a table of 16 strings, one character to a
 * pixel, which a shared routine colours and converts. The tables hold only colour keys, so a
 * change in the lookup reaches every picture that uses the key. The result passes through a
 * QPixmap, so the application object must exist before a picture is asked for.
 */
#include "button_pictures.h"

#include <QImage>
#include <QPixmap>

namespace {

// The 16-colour palette's entries that the pictures use; "." is transparent.
QRgb colourOf(char key)
{
    // qRgb sets full alpha, so these pixels hide what lies behind them.
    switch (key) {
    case 'k':
        return qRgb(0x00, 0x00, 0x00);
    case 'g':
        return qRgb(0x00, 0x80, 0x00);
    case 'G':
        return qRgb(0x00, 0xFF, 0x00);
    case 'r':
        return qRgb(0x80, 0x00, 0x00);
    case 'R':
        return qRgb(0xFF, 0x00, 0x00);
    case 'o':
        return qRgb(0x80, 0x80, 0x00);
    case 'y':
        return qRgb(0xFF, 0xFF, 0x00);
    case 's':
        return qRgb(0xC0, 0xC0, 0xC0);
    case 'd':
        return qRgb(0x80, 0x80, 0x80);
    case 'w':
        return qRgb(0xFF, 0xFF, 0xFF);
    // Any character without a colour, a mistyped one included, comes out transparent like ".".
    default:
        return qRgba(0, 0, 0, 0);
    }
}

// The reference to an array of 16 makes the compiler refuse a table declared with another number
// of rows.
QIcon pictureFrom(const char *const (&rows)[16])
{
    QImage image(16, 16, QImage::Format_ARGB32);
    // A new QImage has undefined pixels; the fill covers those that a row shorter than 16
    // characters leaves unset.
    image.fill(Qt::transparent);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16 && rows[y][x]; ++x) {
            image.setPixel(x, y, colourOf(rows[y][x]));
        }
    }
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

QIcon StoreDataPicture()
{
    static const char *const rows[16] = {
        "................", "................", "................", "............gg..",
        "...........gGGg.", "..........gGGg..", ".........gGGg...", "..gg....gGGg....",
        ".gGGg..gGGg.....", "..gGGggGGg......", "...gGGGGg.......", "....gGGg........",
        ".....gg.........", "................", "................", "................",
    };
    return pictureFrom(rows);
}

QIcon CancelPicture()
{
    static const char *const rows[16] = {
        "................", "................", "...rr......rr...", "..rRRr....rRRr..",
        "...rRRr..rRRr...", "....rRRrrRRr....", ".....rRRRRr.....", "......rRRr......",
        ".....rRRRRr.....", "....rRRrrRRr....", "...rRRr..rRRr...", "..rRRr....rRRr..",
        "...rr......rr...", "................", "................", "................",
    };
    return pictureFrom(rows);
}

QIcon ClearPicture()
{
    static const char *const rows[16] = {
        "................", "..dddddddd......", "..dwwwwwwdd.....", "..dwwwwwwdsd....",
        "..dwwwwwwdssd...", "..dwwwwwwddddd..", "..dwwwwwwwwwwd..", "..dwwwwwwwwwwd..",
        "..dwwwwwwwwwwd..", "..dwwwwwwwwwwd..", "..dwwwwwwwwwwd..", "..dwwwwwwwwwwd..",
        "..dwwwwwwwwwwd..", "..dwwwwwwwwwwd..", "..dddddddddddd..", "................",
    };
    return pictureFrom(rows);
}

QIcon SaveDataPicture()
{
    // 'o' is the case, 'w' the label with 'd' lines on it, 's' the shutter with a 'k' slot.
    static const char *const rows[16] = {
        "................", ".kkkkkkkkkkkkkk.", ".kokwwwwwwwwkok.", ".kokwwwwwwwwkok.",
        ".kokwddddddwkok.", ".kokwwwwwwwwkok.", ".kokwddddddwkok.", ".kookkkkkkkkook.",
        ".kooooooooooook.", ".kooossssssoook.", ".kooosskkssoook.", ".kooosskkssoook.",
        ".kooosskkssoook.", "..koossssssoook.", "...kkkkkkkkkkkk.", "................",
    };
    return pictureFrom(rows);
}

QIcon LoadDataPicture()
{
    static const char *const rows[16] = {
        "................", ".....kkkkk......", "....k.....k.....", "...k....kkkkk...",
        "...k.....kkk....", "..........k.....", ".kkkk...........", "koooykkkkkkk....",
        "koooooooooook...", "kooookkkkkkkkkkk", "koookyyyyyyyyyk.", "kookyyyyyyyyyk..",
        "kokyyyyyyyyyk...", "kkyyyyyyyyyk....", "kkkkkkkkkkk.....", "................",
    };
    return pictureFrom(rows);
}
