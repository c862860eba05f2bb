# Copies the built interface (SRC) to DST and appends CSS to each of its stylesheets.
file(REMOVE_RECURSE ${DST})
file(COPY ${SRC}/ DESTINATION ${DST})
file(GLOB_RECURSE sheets ${DST}/*.css)
if(NOT sheets)
  message(FATAL_ERROR "no stylesheet in ${SRC}")
endif()
file(READ ${CSS} extra)
foreach(sheet ${sheets})
  file(APPEND ${sheet} "\n${extra}")
endforeach()
# file(COPY) keeps the source's times; the build must see the copy as new.
file(TOUCH ${DST}/index.html)
