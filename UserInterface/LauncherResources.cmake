# Writes the source that builds the launcher's pictures and fonts into the library. Run at build time
# with -DTEMPLATE, -DOUTPUT and the QV_LAUNCHER_* paths. The digests of the files go into the source
# itself, so that a changed picture or font changes what the compiler (and a compiler cache) sees.
set(QV_LAUNCHER_STAMP "")
foreach(file ${QV_LAUNCHER_BACKGROUND} ${QV_LAUNCHER_LOGO} ${QV_LAUNCHER_FONT_TITLE} ${QV_LAUNCHER_FONT_MEDIUM}
        ${QV_LAUNCHER_FONT_SEMIBOLD})
  file(SHA256 ${file} digest)
  string(APPEND QV_LAUNCHER_STAMP " ${digest}")
endforeach()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
