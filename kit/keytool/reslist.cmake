# Writes the package's list of compiled bundles (NAMES, separated by commas), one a
# line, into OUT.
string(REPLACE "," "\n" lines "${NAMES}")
file(WRITE ${OUT} "${lines}\n")
