// This file holds non-ASCII text and is encoded in UTF-8.
#include "Constants.h"

namespace ConstantTables {

// Display names of the scaling filters. An entry carries no id, so it can be told apart only by
// its text or its position: a name inserted in the middle shifts every later one, from index 2 to
// 3 for Bicubic if something were put before it. Append new names at the end, or adjust whatever
// counts on the positions.
QStringList makeScalingFilterNames()
{
    // Bilinear stands first, at index 0. It is the one filter without a ScalingKernel, and the
    // resample operations of Bitmap take a null kernel to mean it. QStringLiteral builds the text
    // data at compile time, so a call allocates the list but does not convert or copy the
    // characters.
    return {QStringLiteral("Bilinear"), QStringLiteral("Triangle"), QStringLiteral("Bicubic"),
            QStringLiteral("Bell"),     QStringLiteral("B-Spline"), QStringLiteral("Hermite"),
            QStringLiteral("Lanczos3"), QStringLiteral("Mitchell")};
}

// Names for the ways a caption's colours can be treated when its pixels are recomputed. The result
// is a new list on each call, as with the other functions here, so code that needs it often should
// keep it instead of calling again in a loop.
QStringList makePaletteModeNames()
{
    // The three texts line up with what Bitmap offers: its Indexed operations map onto the given
    // palette, and its NewPalette operations build another one with dither false or true. The
    // third entry is thus a new palette as well, not a variant of the first.
    return {QStringLiteral("keep existing"), QStringLiteral("create new"), QStringLiteral("dithered")};
}

// Names of the output formats, each written as the file types involved. Two of them begin with SUP
// and differ only in what follows, so a comparison has to use the whole text and not a prefix.
QStringList makeOutputModeNames()
{
    // A slash joins the two file types that belong to one output, such as SUB with IDX, whereas
    // the parentheses in SUP(BD) mark the Blu-ray kind of SUP, as opposed to the DVD kind that
    // comes with an IFO. The slash is part of the label and does not separate list entries.
    return {QStringLiteral("SUB/IDX"), QStringLiteral("SUP/IFO"), QStringLiteral("SUP(BD)"),
            QStringLiteral("XML/PNG")};
}

// Screen sizes in pixels, one inner vector per resolution. This list and the two name lists after
// it are parallel: the same index means the same resolution in all three, so an entry has to be
// added, removed or moved in all of them together.
QVector<QVector<int>> makeResolutionSizes()
{
    // Each pair is width, then height, so element [2][0] is 1280 and element [2][1] is 720. The
    // inner vectors have no fixed length in their type, which means the compiler will not notice a
    // pair with a missing number. The order is by rising width, except that the two 720-wide sizes
    // are told apart by height.
    return {{720, 480}, {720, 576}, {1280, 720}, {1440, 1080}, {1920, 1080}};
}

// Short resolution names for XML, in the order of makeResolutionSizes. Their spelling matters more
// than that of a display text, because a name that is written to or compared with a file must
// match character for character, including the lower case i and p.
QStringList makeXmlResolutionNames()
{
    // Four names give the line count and the scan type: 480i stands for index 0, which is 720 x
    // 480. Index 3 is written as a full size, since 1080p alone would not tell 1440 x 1080 from
    // the 1920 x 1080 at index 4.
    return {QStringLiteral("480i"), QStringLiteral("576i"), QStringLiteral("720p"),
            QStringLiteral("1440x1080"), QStringLiteral("1080p")};
}

// Longer resolution names for people to read, again in the order of makeResolutionSizes. At index
// 3, for instance, the size is 1440 by 1080, the XML name is 1440x1080 and the text here is 1080p-
// with the size in parentheses.
QStringList makeResolutionDisplayNames()
{
    // The sizes in parentheses are plain text and are not taken from makeResolutionSizes, so a
    // changed size has to be edited in both places. The minus sign in the fourth name is intended
    // to be there: it sets the narrower 1080-line format apart from the full one that follows it.
    return {QStringLiteral("NTSC (720x480)"), QStringLiteral("PAL (720x576)"),
            QStringLiteral("720p (1280x720)"), QStringLiteral("1080p- (1440x1080)"),
            QStringLiteral("1080p (1920x1080)")};
}

// The default 16-colour DVD palette, stored by channel and not by colour: the result holds one
// byte array each for red, green and blue, then a fourth of the same length. Colour i is made of
// byte i of the first three arrays, and its name is entry i of makeDefaultDVDPaletteNames, so a
// change of order must be made in each array and in the names.
QVector<QByteArray> makeDefaultDVDPalette()
{
    // Sizes are explicit: the first byte of each array is 0.
    static const char red[16]   = {'\x00', '\xf0', '\xcc', '\x99', '\x33', '\x11', '\xfa', '\xbb',
                                   '\x33', '\x11', '\xfa', '\xbb', '\xfa', '\xbb', '\x33', '\x11'};
    // Must stay in step with red above, column by column. The fixed length of 16 makes the
    // compiler reject a surplus value, but a missing one would go unnoticed and leave a zero at
    // the end.
    static const char green[16] = {'\x00', '\xf0', '\xcc', '\x99', '\x33', '\x11', '\x33', '\x11',
                                   '\xfa', '\xbb', '\xfa', '\xbb', '\x33', '\x11', '\xfa', '\xbb'};
    // The elements are plain char, which is signed on many platforms. A value such as 0xf0 then
    // reads as -16, so code that uses these bytes as channel levels has to convert them to an
    // unsigned type first.
    static const char blue[16]  = {'\x00', '\xf0', '\xcc', '\x99', '\xfa', '\xbb', '\x33', '\x11',
                                   '\x33', '\x11', '\x33', '\x11', '\xfa', '\xbb', '\xfa', '\xbb'};
    // Passing the length makes QByteArray copy all 16 bytes, zeros included, so the arrays
    // returned do not depend on the static tables and may be modified freely by the caller. The
    // last one is built by the fill constructor, which takes the count first and the character
    // second: 16 bytes of zero.
    return {QByteArray(red, 16), QByteArray(green, 16), QByteArray(blue, 16), QByteArray(16, '\0')};
}

// Names of the 16 palette entries, to be read side by side with makeDefaultDVDPalette: the name at
// index i belongs to byte i of its channel arrays. Both functions must keep the same number of
// entries.
QStringList makeDefaultDVDPaletteNames()
{
    // The first four are neutral tones. After them come six colours as pairs of light and dark, so
    // Color k has its light form at index 2k + 2 and its dark form at 2k + 3: Color 1 is at 4 and
    // 5, Color 6 at 14 and 15.
    return {QStringLiteral("black"),         QStringLiteral("white"),
            QStringLiteral("light gray"),    QStringLiteral("dark gray"),
            QStringLiteral("Color 1 light"), QStringLiteral("Color 1 dark"),
            QStringLiteral("Color 2 light"), QStringLiteral("Color 2 dark"),
            QStringLiteral("Color 3 light"), QStringLiteral("Color 3 dark"),
            QStringLiteral("Color 4 light"), QStringLiteral("Color 4 dark"),
            QStringLiteral("Color 5 light"), QStringLiteral("Color 5 dark"),
            QStringLiteral("Color 6 light"), QStringLiteral("Color 6 dark")};
}

// The language table, one row per language with three columns: the English name, the two-letter
// ISO 639-1 code and the three-letter ISO 639-2 code. The rows have no key besides these texts,
// and the number behind each row is its index, 0 to 179. A row inserted in the middle changes the
// index of all rows after it, and the numbers in the trailing comments then need to be renewed by
// hand.
QVector<QStringList> makeLanguageTable()
{
    // Five widely used languages come first, and the rest follows in roughly alphabetical order.
    // It is not strict, as Dzongkha stands before Dutch and Welsh before Walloon, so a search has
    // to go through the rows one by one and must not bisect. Where ISO 639-2 has two codes for a
    // language, the rows use the terminological one: deu and not ger, fra and not fre, zho and not
    // chi. A lookup by the other form finds nothing here. The three-letter code cannot be derived
    // from the two-letter one either, as es with spa and kw with cor show.
    return {
        {QStringLiteral("German"), QStringLiteral("de"), QStringLiteral("deu")}, // 0
        {QStringLiteral("English"), QStringLiteral("en"), QStringLiteral("eng")}, // 1
        {QStringLiteral("French"), QStringLiteral("fr"), QStringLiteral("fra")}, // 2
        {QStringLiteral("Italian"), QStringLiteral("it"), QStringLiteral("ita")}, // 3
        {QStringLiteral("Spanish"), QStringLiteral("es"), QStringLiteral("spa")}, // 4
        {QStringLiteral("Abkhazian"), QStringLiteral("ab"), QStringLiteral("abk")}, // 5
        {QStringLiteral("Afar"), QStringLiteral("aa"), QStringLiteral("aar")}, // 6
        {QStringLiteral("Afrikaans"), QStringLiteral("af"), QStringLiteral("afr")}, // 7
        {QStringLiteral("Albanian"), QStringLiteral("sq"), QStringLiteral("sqi")}, // 8
        {QStringLiteral("Amharic"), QStringLiteral("am"), QStringLiteral("amh")}, // 9
        {QStringLiteral("Arabic"), QStringLiteral("ar"), QStringLiteral("ara")}, // 10
        {QStringLiteral("Aragonese"), QStringLiteral("an"), QStringLiteral("arg")}, // 11
        {QStringLiteral("Armenian"), QStringLiteral("hy"), QStringLiteral("hye")}, // 12
        {QStringLiteral("Assamese"), QStringLiteral("as"), QStringLiteral("asm")}, // 13
        {QStringLiteral("Avaric"), QStringLiteral("av"), QStringLiteral("ava")}, // 14
        {QStringLiteral("Avestan"), QStringLiteral("ae"), QStringLiteral("ave")}, // 15
        {QStringLiteral("Aymara"), QStringLiteral("ay"), QStringLiteral("aym")}, // 16
        {QStringLiteral("Azerbaijani"), QStringLiteral("az"), QStringLiteral("aze")}, // 17
        {QStringLiteral("Bambara"), QStringLiteral("bm"), QStringLiteral("bam")}, // 18
        {QStringLiteral("Bashkir"), QStringLiteral("ba"), QStringLiteral("bak")}, // 19
        {QStringLiteral("Basque"), QStringLiteral("eu"), QStringLiteral("eus")}, // 20
        {QStringLiteral("Belarusian"), QStringLiteral("be"), QStringLiteral("bel")}, // 21
        {QStringLiteral("Bengali"), QStringLiteral("bn"), QStringLiteral("ben")}, // 22
        {QStringLiteral("Bihari"), QStringLiteral("bh"), QStringLiteral("bih")}, // 23
        {QStringLiteral("Bislama"), QStringLiteral("bi"), QStringLiteral("bis")}, // 24
        {QStringLiteral("Bosnian"), QStringLiteral("bs"), QStringLiteral("bos")}, // 25
        {QStringLiteral("Breton"), QStringLiteral("br"), QStringLiteral("bre")}, // 26
        {QStringLiteral("Bulgarian"), QStringLiteral("bg"), QStringLiteral("bul")}, // 27
        {QStringLiteral("Burmese"), QStringLiteral("my"), QStringLiteral("mya")}, // 28
        {QStringLiteral("Cambodian"), QStringLiteral("km"), QStringLiteral("khm")}, // 29
        {QStringLiteral("Catalan"), QStringLiteral("ca"), QStringLiteral("cat")}, // 30
        {QStringLiteral("Chamorro"), QStringLiteral("ch"), QStringLiteral("cha")}, // 31
        {QStringLiteral("Chechen"), QStringLiteral("ce"), QStringLiteral("che")}, // 32
        {QStringLiteral("Chichewa"), QStringLiteral("ny"), QStringLiteral("nya")}, // 33
        {QStringLiteral("Chinese"), QStringLiteral("zh"), QStringLiteral("zho")}, // 34
        {QStringLiteral("Chuvash"), QStringLiteral("cv"), QStringLiteral("chv")}, // 35
        {QStringLiteral("Cornish"), QStringLiteral("kw"), QStringLiteral("cor")}, // 36
        {QStringLiteral("Corsican"), QStringLiteral("co"), QStringLiteral("cos")}, // 37
        {QStringLiteral("Cree"), QStringLiteral("cr"), QStringLiteral("cre")}, // 38
        {QStringLiteral("Croatian"), QStringLiteral("hr"), QStringLiteral("hrv")}, // 39
        {QStringLiteral("Czech"), QStringLiteral("cs"), QStringLiteral("ces")}, // 40
        {QStringLiteral("Danish"), QStringLiteral("da"), QStringLiteral("dan")}, // 41
        {QStringLiteral("Divehi"), QStringLiteral("dv"), QStringLiteral("div")}, // 42
        {QStringLiteral("Dzongkha"), QStringLiteral("dz"), QStringLiteral("dzo")}, // 43
        {QStringLiteral("Dutch"), QStringLiteral("nl"), QStringLiteral("nld")}, // 44
        {QStringLiteral("Esperanto"), QStringLiteral("eo"), QStringLiteral("epo")}, // 45
        {QStringLiteral("Estonian"), QStringLiteral("et"), QStringLiteral("est")}, // 46
        {QStringLiteral("Ewe"), QStringLiteral("ee"), QStringLiteral("ewe")}, // 47
        {QStringLiteral("Faroese"), QStringLiteral("fo"), QStringLiteral("fao")}, // 48
        {QStringLiteral("Fiji"), QStringLiteral("fj"), QStringLiteral("fij")}, // 49
        {QStringLiteral("Finnish"), QStringLiteral("fi"), QStringLiteral("fin")}, // 50
        {QStringLiteral("Frisian"), QStringLiteral("fy"), QStringLiteral("fry")}, // 51
        {QStringLiteral("Fulah"), QStringLiteral("ff"), QStringLiteral("ful")}, // 52
        {QStringLiteral("Gaelic"), QStringLiteral("gd"), QStringLiteral("gla")}, // 53
        {QStringLiteral("Galician"), QStringLiteral("gl"), QStringLiteral("glg")}, // 54
        {QStringLiteral("Ganda"), QStringLiteral("lg"), QStringLiteral("lug")}, // 55
        {QStringLiteral("Georgian"), QStringLiteral("ka"), QStringLiteral("kat")}, // 56
        {QStringLiteral("Greek"), QStringLiteral("el"), QStringLiteral("ell")}, // 57
        {QStringLiteral("Greenlandic"), QStringLiteral("kl"), QStringLiteral("kal")}, // 58
        {QStringLiteral("Guarani"), QStringLiteral("gn"), QStringLiteral("grn")}, // 59
        {QStringLiteral("Gujarati"), QStringLiteral("gu"), QStringLiteral("guj")}, // 60
        {QStringLiteral("Haitian"), QStringLiteral("ht"), QStringLiteral("hat")}, // 61
        {QStringLiteral("Hausa"), QStringLiteral("ha"), QStringLiteral("hau")}, // 62
        {QStringLiteral("Hebrew"), QStringLiteral("he"), QStringLiteral("heb")}, // 63
        {QStringLiteral("Herero"), QStringLiteral("hz"), QStringLiteral("her")}, // 64
        {QStringLiteral("Hindi"), QStringLiteral("hi"), QStringLiteral("hin")}, // 65
        {QStringLiteral("Hiri Motu"), QStringLiteral("ho"), QStringLiteral("hmo")}, // 66
        {QStringLiteral("Hungarian"), QStringLiteral("hu"), QStringLiteral("hun")}, // 67
        {QStringLiteral("Icelandic"), QStringLiteral("is"), QStringLiteral("isl")}, // 68
        {QStringLiteral("Ido"), QStringLiteral("io"), QStringLiteral("ido")}, // 69
        {QStringLiteral("Igbo"), QStringLiteral("ig"), QStringLiteral("ibo")}, // 70
        {QStringLiteral("Indonesian"), QStringLiteral("id"), QStringLiteral("ind")}, // 71
        {QStringLiteral("Interlingua"), QStringLiteral("ia"), QStringLiteral("ina")}, // 72
        {QStringLiteral("Interlingue"), QStringLiteral("ie"), QStringLiteral("ile")}, // 73
        {QStringLiteral("Inupiaq"), QStringLiteral("ik"), QStringLiteral("ipk")}, // 74
        {QStringLiteral("Inuktitut"), QStringLiteral("iu"), QStringLiteral("iku")}, // 75
        {QStringLiteral("Irish"), QStringLiteral("ga"), QStringLiteral("gle")}, // 76
        {QStringLiteral("Japanese"), QStringLiteral("ja"), QStringLiteral("jpn")}, // 77
        {QStringLiteral("Javanese"), QStringLiteral("jv"), QStringLiteral("jav")}, // 78
        {QStringLiteral("Kannada"), QStringLiteral("kn"), QStringLiteral("kan")}, // 79
        {QStringLiteral("Kanuri"), QStringLiteral("kr"), QStringLiteral("kau")}, // 80
        {QStringLiteral("Kashmiri"), QStringLiteral("ks"), QStringLiteral("kas")}, // 81
        {QStringLiteral("Kazakh"), QStringLiteral("kk"), QStringLiteral("kaz")}, // 82
        {QStringLiteral("Kikuyu"), QStringLiteral("ki"), QStringLiteral("kik")}, // 83
        {QStringLiteral("Kinyarwanda"), QStringLiteral("rw"), QStringLiteral("kin")}, // 84
        {QStringLiteral("Kirghiz"), QStringLiteral("ky"), QStringLiteral("kir")}, // 85
        {QStringLiteral("Komi"), QStringLiteral("kv"), QStringLiteral("kom")}, // 86
        {QStringLiteral("Kongo"), QStringLiteral("kg"), QStringLiteral("kon")}, // 87
        {QStringLiteral("Korean"), QStringLiteral("ko"), QStringLiteral("kor")}, // 88
        {QStringLiteral("Kuanyama"), QStringLiteral("kj"), QStringLiteral("kua")}, // 89
        {QStringLiteral("Kurdish"), QStringLiteral("ku"), QStringLiteral("kur")}, // 90
        {QStringLiteral("Lao"), QStringLiteral("lo"), QStringLiteral("lao")}, // 91
        {QStringLiteral("Latin"), QStringLiteral("la"), QStringLiteral("lat")}, // 92
        {QStringLiteral("Latvian"), QStringLiteral("lv"), QStringLiteral("lav")}, // 93
        {QStringLiteral("Limburgan"), QStringLiteral("li"), QStringLiteral("lim")}, // 94
        {QStringLiteral("Lingala"), QStringLiteral("ln"), QStringLiteral("lin")}, // 95
        {QStringLiteral("Lithuanian"), QStringLiteral("lt"), QStringLiteral("lit")}, // 96
        {QStringLiteral("Luba"), QStringLiteral("lu"), QStringLiteral("lub")}, // 97
        {QStringLiteral("Luxembourgish"), QStringLiteral("lb"), QStringLiteral("ltz")}, // 98
        {QStringLiteral("Macedonian"), QStringLiteral("mk"), QStringLiteral("mkd")}, // 99
        {QStringLiteral("Malagasy"), QStringLiteral("mg"), QStringLiteral("mlg")}, // 100
        {QStringLiteral("Malay"), QStringLiteral("ms"), QStringLiteral("msa")}, // 101
        {QStringLiteral("Malayalam"), QStringLiteral("ml"), QStringLiteral("mal")}, // 102
        {QStringLiteral("Maltese"), QStringLiteral("mt"), QStringLiteral("mlt")}, // 103
        {QStringLiteral("Marshallese"), QStringLiteral("mh"), QStringLiteral("mah")}, // 104
        {QStringLiteral("Manx"), QStringLiteral("gv"), QStringLiteral("glv")}, // 105
        {QStringLiteral("Maori"), QStringLiteral("mi"), QStringLiteral("mri")}, // 106
        {QStringLiteral("Marathi"), QStringLiteral("mr"), QStringLiteral("mar")}, // 107
        {QStringLiteral("Mongolian"), QStringLiteral("mn"), QStringLiteral("mon")}, // 108
        {QStringLiteral("Nauru"), QStringLiteral("na"), QStringLiteral("nau")}, // 109
        {QStringLiteral("Navajo"), QStringLiteral("nv"), QStringLiteral("nav")}, // 110
        {QStringLiteral("Ndebele"), QStringLiteral("nd"), QStringLiteral("nde")}, // 111
        {QStringLiteral("Ndonga"), QStringLiteral("ng"), QStringLiteral("ndo")}, // 112
        {QStringLiteral("Nepali"), QStringLiteral("ne"), QStringLiteral("nep")}, // 113
        {QStringLiteral("Norwegian"), QStringLiteral("no"), QStringLiteral("nor")}, // 114
        {QStringLiteral("Occitan"), QStringLiteral("oc"), QStringLiteral("oci")}, // 115
        {QStringLiteral("Ojibwa"), QStringLiteral("oj"), QStringLiteral("oji")}, // 116
        {QStringLiteral("Oriya"), QStringLiteral("or"), QStringLiteral("ori")}, // 117
        {QStringLiteral("Oromo"), QStringLiteral("om"), QStringLiteral("orm")}, // 118
        {QStringLiteral("Ossetian"), QStringLiteral("os"), QStringLiteral("oss")}, // 119
        {QStringLiteral("Pali"), QStringLiteral("pi"), QStringLiteral("pli")}, // 120
        {QStringLiteral("Panjabi"), QStringLiteral("pa"), QStringLiteral("pan")}, // 121
        {QStringLiteral("Pashto"), QStringLiteral("ps"), QStringLiteral("pus")}, // 122
        {QStringLiteral("Persian"), QStringLiteral("fa"), QStringLiteral("fas")}, // 123
        {QStringLiteral("Polish"), QStringLiteral("pl"), QStringLiteral("pol")}, // 124
        {QStringLiteral("Portuguese"), QStringLiteral("pt"), QStringLiteral("por")}, // 125
        {QStringLiteral("Quechua"), QStringLiteral("qu"), QStringLiteral("que")}, // 126
        {QStringLiteral("Romansh"), QStringLiteral("rm"), QStringLiteral("roh")}, // 127
        {QStringLiteral("Romanian"), QStringLiteral("ro"), QStringLiteral("ron")}, // 128
        {QStringLiteral("Rundi"), QStringLiteral("rn"), QStringLiteral("run")}, // 129
        {QStringLiteral("Russian"), QStringLiteral("ru"), QStringLiteral("rus")}, // 130
        {QStringLiteral("Sami"), QStringLiteral("se"), QStringLiteral("sme")}, // 131
        {QStringLiteral("Samoan"), QStringLiteral("sm"), QStringLiteral("smo")}, // 132
        {QStringLiteral("Sango"), QStringLiteral("sg"), QStringLiteral("sag")}, // 133
        {QStringLiteral("Sanskrit"), QStringLiteral("sa"), QStringLiteral("san")}, // 134
        {QStringLiteral("Sardinian"), QStringLiteral("sc"), QStringLiteral("srd")}, // 135
        {QStringLiteral("Serbian"), QStringLiteral("sr"), QStringLiteral("srp")}, // 136
        {QStringLiteral("Shona"), QStringLiteral("sn"), QStringLiteral("sna")}, // 137
        {QStringLiteral("Sichuan Yi"), QStringLiteral("ii"), QStringLiteral("iii")}, // 138
        {QStringLiteral("Sindhi"), QStringLiteral("sd"), QStringLiteral("snd")}, // 139
        {QStringLiteral("Sinhalese"), QStringLiteral("si"), QStringLiteral("sin")}, // 140
        {QStringLiteral("Slavonic"), QStringLiteral("cu"), QStringLiteral("chu")}, // 141
        {QStringLiteral("Slovak"), QStringLiteral("sk"), QStringLiteral("slk")}, // 142
        {QStringLiteral("Slovenian"), QStringLiteral("sl"), QStringLiteral("slv")}, // 143
        {QStringLiteral("Somali"), QStringLiteral("so"), QStringLiteral("som")}, // 144
        {QStringLiteral("Sotho"), QStringLiteral("st"), QStringLiteral("sot")}, // 145
        {QStringLiteral("Sundanese"), QStringLiteral("su"), QStringLiteral("sun")}, // 146
        {QStringLiteral("Swahili"), QStringLiteral("sw"), QStringLiteral("swa")}, // 147
        {QStringLiteral("Swati"), QStringLiteral("ss"), QStringLiteral("ssw")}, // 148
        {QStringLiteral("Swedish"), QStringLiteral("sv"), QStringLiteral("swe")}, // 149
        {QStringLiteral("Tagalog"), QStringLiteral("tl"), QStringLiteral("tgl")}, // 150
        {QStringLiteral("Tahitian"), QStringLiteral("ty"), QStringLiteral("tah")}, // 151
        {QStringLiteral("Tajik"), QStringLiteral("tg"), QStringLiteral("tgk")}, // 152
        {QStringLiteral("Tamil"), QStringLiteral("ta"), QStringLiteral("tam")}, // 153
        {QStringLiteral("Tatar"), QStringLiteral("tt"), QStringLiteral("tat")}, // 154
        {QStringLiteral("Telugu"), QStringLiteral("te"), QStringLiteral("tel")}, // 155
        {QStringLiteral("Thai"), QStringLiteral("th"), QStringLiteral("tha")}, // 156
        {QStringLiteral("Tibetan"), QStringLiteral("bo"), QStringLiteral("bod")}, // 157
        {QStringLiteral("Tigrinya"), QStringLiteral("ti"), QStringLiteral("tir")}, // 158
        {QStringLiteral("Tonga"), QStringLiteral("to"), QStringLiteral("ton")}, // 159
        {QStringLiteral("Tsonga"), QStringLiteral("ts"), QStringLiteral("tso")}, // 160
        {QStringLiteral("Tswana"), QStringLiteral("tn"), QStringLiteral("tsn")}, // 161
        {QStringLiteral("Turkish"), QStringLiteral("tr"), QStringLiteral("tur")}, // 162
        {QStringLiteral("Turkmen"), QStringLiteral("tk"), QStringLiteral("tuk")}, // 163
        {QStringLiteral("Twi"), QStringLiteral("tw"), QStringLiteral("twi")}, // 164
        {QStringLiteral("Uighur"), QStringLiteral("ug"), QStringLiteral("uig")}, // 165
        {QStringLiteral("Ukrainian"), QStringLiteral("uk"), QStringLiteral("ukr")}, // 166
        {QStringLiteral("Urdu"), QStringLiteral("ur"), QStringLiteral("urd")}, // 167
        {QStringLiteral("Uzbek"), QStringLiteral("uz"), QStringLiteral("uzb")}, // 168
        {QStringLiteral("Venda"), QStringLiteral("ve"), QStringLiteral("ven")}, // 169
        {QStringLiteral("Vietnamese"), QStringLiteral("vi"), QStringLiteral("vie")}, // 170
        {QStringLiteral("Volapük"), QStringLiteral("vo"), QStringLiteral("vol")}, // 171
        {QStringLiteral("Welsh"), QStringLiteral("cy"), QStringLiteral("cym")}, // 172
        {QStringLiteral("Walloon"), QStringLiteral("wa"), QStringLiteral("wln")}, // 173
        {QStringLiteral("Wolof"), QStringLiteral("wo"), QStringLiteral("wol")}, // 174
        {QStringLiteral("Xhosa"), QStringLiteral("xh"), QStringLiteral("xho")}, // 175
        {QStringLiteral("Yiddish"), QStringLiteral("yi"), QStringLiteral("yid")}, // 176
        {QStringLiteral("Yoruba"), QStringLiteral("yo"), QStringLiteral("yor")}, // 177
        {QStringLiteral("Zhuang"), QStringLiteral("za"), QStringLiteral("zha")}, // 178
        {QStringLiteral("Zulu"), QStringLiteral("zu"), QStringLiteral("zul")}, // 179
    };
}

// Builds the pattern for a time code of four numbers, which a match returns as captured groups 1
// to 4 in the order written. Constructing it involves parsing a pattern, so the object is better
// kept and reused than made anew for each line of a file.
QRegularExpression makeTimeCodeRegex()
{
    // anchoredPattern() ties the expression to both ends of the text, so a leading space or
    // anything after the last digit makes the match fail. The last separator may be a colon or a
    // dot: 00:01:02:03 and 0:1:2.345 both match, while 00:01:02,345 and 1:2:3 do not. Only the
    // shape is tested. The pattern sets no limit on the value or the number of digits, so
    // 99:99:99:99 matches too, and range checks and number conversion errors are left to the code
    // that reads the groups.
    return QRegularExpression(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]+):([0-9]+):([0-9]+)[:.]([0-9]+)")));
}

} // namespace ConstantTables
