# The bundled LPF demo: a sunset over the sea, made by demo_lpf at build time
# into build/demo/, where ./run.sh demo finds it.
set(lpf_demo_file ${CMAKE_BINARY_DIR}/demo/sunset.anm)
add_custom_command(
  OUTPUT ${lpf_demo_file}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/demo
  COMMAND demo_lpf ${lpf_demo_file}
  DEPENDS demo_lpf
  COMMENT "Making the LPF demo animation"
  VERBATIM)
add_custom_target(lpf_demo ALL DEPENDS ${lpf_demo_file})
