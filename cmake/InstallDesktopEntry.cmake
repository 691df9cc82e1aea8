# Run by `cmake --install`: writes the desktop entry with the program's installed path (the
# prefix is known only now: `--prefix` may change it) and installs it. Expects
# ORVANTIDE_DESKTOP_IN (the template) and ORVANTIDE_DESKTOP_WORK (a scratch file).
set(program "${CMAKE_INSTALL_PREFIX}/bin/orvantide")
set(ORVANTIDE_DESKTOP_TRYEXEC "${program}")
# Exec quoting rules of the desktop entry format: quote the path when it holds a reserved
# character, escaping the ones that stay special inside quotes.
if(program MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\\\\\" quoted "${program}")
  string(REPLACE "\"" "\\\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\\\`" quoted "${quoted}")
  string(REPLACE "$" "\\\\$" quoted "${quoted}")
  set(ORVANTIDE_DESKTOP_EXEC "\"${quoted}\"")
else()
  set(ORVANTIDE_DESKTOP_EXEC "${program}")
endif()
get_filename_component(work_dir "${ORVANTIDE_DESKTOP_WORK}" DIRECTORY)
set(entry "${work_dir}/orvantide.desktop")
configure_file("${ORVANTIDE_DESKTOP_IN}" "${entry}" @ONLY)
file(INSTALL "${entry}" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")

# A theme with an icon cache shows new icons only once the cache is rebuilt.
set(theme "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor")
find_program(update_icon_cache gtk-update-icon-cache)
if(update_icon_cache AND "$ENV{DESTDIR}" STREQUAL "" AND EXISTS "${theme}/icon-theme.cache")
  execute_process(COMMAND "${update_icon_cache}" -q -t "${theme}")
endif()
