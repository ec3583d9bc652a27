# Writes the bytes of IN as an aligned C++ array named capicmd_res_dat into OUT.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" body "${body}")
file(WRITE ${OUT} "// Generated from the message package.\nextern \"C\" {\nalignas(16) extern const unsigned char capicmd_res_dat[];\nalignas(16) const unsigned char capicmd_res_dat[] = {\n${body}\n};\n}\n")
