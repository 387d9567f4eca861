# The bundled IFF demo: a short looping ANIM of bouncing balls, made by the
# iff command at build time into build/demo/, where ./run.sh demo finds it.
set(iff_demo_file ${CMAKE_BINARY_DIR}/demo/bouncing_balls.anim)
add_custom_command(
  OUTPUT ${iff_demo_file}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/demo
  COMMAND iff -n 90 -p 3 -i 0 -t 4 -l ${iff_demo_file}
  DEPENDS iff
  COMMENT "Making the IFF demo animation"
  VERBATIM)
add_custom_target(iff_demo ALL DEPENDS ${iff_demo_file})
