# The Adobe plug-ins' panel files. Each plug-in folder under adobe/ keeps only its manifest in
# git; the panel has one source, adobe/panel/, which this copies into every plug-in folder as
# adobe/panel/copies.json lists (plug-in folder -> file name there -> source file), so each
# folder the program installs from is a complete, self-contained plug-in. Runs at configure
# time; a change to the table or to a source file configures again, and a copy is rewritten
# only when its source changed.
set(VELMORA_PANEL_DIR ${CMAKE_SOURCE_DIR}/adobe/panel)
file(READ ${VELMORA_PANEL_DIR}/copies.json VELMORA_PANEL_COPIES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELMORA_PANEL_DIR}/copies.json)
string(JSON plugins LENGTH "${VELMORA_PANEL_COPIES}")
math(EXPR last_plugin "${plugins} - 1")
foreach(i RANGE ${last_plugin})
  string(JSON plugin MEMBER "${VELMORA_PANEL_COPIES}" ${i})
  string(JSON files LENGTH "${VELMORA_PANEL_COPIES}" ${plugin})
  math(EXPR last_file "${files} - 1")
  foreach(j RANGE ${last_file})
    string(JSON name MEMBER "${VELMORA_PANEL_COPIES}" ${plugin} ${j})
    string(JSON source GET "${VELMORA_PANEL_COPIES}" ${plugin} ${name})
    configure_file(${VELMORA_PANEL_DIR}/${source} ${CMAKE_SOURCE_DIR}/adobe/${plugin}/${name} COPYONLY)
  endforeach()
endforeach()
