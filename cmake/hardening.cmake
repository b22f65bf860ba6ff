# Hardening of the ELF builds: a stack protector, fortified C library calls
# where the build is optimised (the checks need it), full RELRO with bindings
# resolved at start, and a position-independent executable (-fPIE throughout,
# not the -fPIC that CMake gives static libraries). Measured against an
# unhardened build with the benchmark: no cost in speed (README). The
# library's targets ask for position-independent code, and get -fPIC.
set(eolconv_pic $<BOOL:$<TARGET_PROPERTY:POSITION_INDEPENDENT_CODE>>)
target_compile_options(eolconv_options INTERFACE $<$<NOT:${eolconv_pic}>:-fPIE>
                       -fstack-protector-strong
                       $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
target_link_options(eolconv_options INTERFACE
                    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie> -Wl,-z,relro,-z,now)
