# The suite's distribution disks, build/dist/disk1 and build/dist/disk2, made
# by distgen from the built programs and the demo animations. Included at the
# end of the top-level list, when every program's target is known.
set(dist_dir ${CMAKE_BINARY_DIR}/dist)
set(dist_work ${CMAKE_BINARY_DIR}/dist-work)
set(dist_anims
  ${dist_work}/plasma.anm ${dist_work}/bands.anm ${dist_work}/stripes.anm
  ${dist_work}/sprite.anm ${dist_work}/noise.anm ${dist_work}/flags.iff)
add_custom_command(
  OUTPUT ${dist_anims}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${dist_work}
  COMMAND lpf -p plasma -n 24 ${dist_work}/plasma.anm
  COMMAND lpf -p bands -n 24 ${dist_work}/bands.anm
  COMMAND lpf -p stripes -n 24 ${dist_work}/stripes.anm
  COMMAND lpf -p sprite -n 24 ${dist_work}/sprite.anm
  COMMAND lpf -p noise -n 4 -w 160 -h 100 ${dist_work}/noise.anm
  COMMAND iff -n 24 -p 1 ${dist_work}/flags.iff
  DEPENDS lpf iff
  COMMENT "Making the animations of the distribution"
  VERBATIM)

set(dist_args ${dist_dir}
  --setup $<TARGET_FILE:setup> --meter $<TARGET_FILE:meter> --progman $<TARGET_FILE:progman>
  --kinovue $<TARGET_FILE:kinovue>
  --anim implode8k3:SUNSET.ANM=${CMAKE_BINARY_DIR}/demo/sunset.anm
  --anim shrink:BALLS.IFF=${CMAKE_BINARY_DIR}/demo/bouncing_balls.anim
  --anim reduce1:PLASMA.ANM=${dist_work}/plasma.anm
  --anim reduce2:BANDS.ANM=${dist_work}/bands.anm
  --anim reduce3:STRIPES.ANM=${dist_work}/stripes.anm
  --anim reduce4:SPRITE.ANM=${dist_work}/sprite.anm
  --anim stored:NOISE.ANM=${dist_work}/noise.anm
  --anim implode4k2:FLAGS.IFF=${dist_work}/flags.iff
  --lib ${CMAKE_BINARY_DIR}/bin/libkinowin.so --lib $<TARGET_FILE:kino_win_qt>)
set(dist_depends setup meter progman kinovue distgen lpf_demo iff_demo kino_win kino_win_qt
  ${dist_anims})
if(TARGET idlereel)
  list(APPEND dist_args --idlereel $<TARGET_FILE:idlereel>)
  list(APPEND dist_depends idlereel)
endif()
if(TARGET naphook AND EXISTS ${CMAKE_SOURCE_DIR}/hook/naphook.h)
  list(APPEND dist_args --naphook $<TARGET_FILE:naphook> --naphook-h ${CMAKE_SOURCE_DIR}/hook/naphook.h)
  list(APPEND dist_depends naphook)
endif()
add_custom_command(
  OUTPUT ${dist_dir}/disk1/SETUP.INF
  COMMAND distgen ${dist_args}
  DEPENDS ${dist_depends}
  COMMENT "Making the distribution disks"
  VERBATIM)
add_custom_target(dist ALL DEPENDS ${dist_dir}/disk1/SETUP.INF)
