# Run at build time: cmake -DINPUT=FILE -DOUTPUT=FILE [-DNAME=VALUE...] -P ConfigureFile.cmake
# Writes INPUT to OUTPUT with each @NAME@ replaced, keeping INPUT's
# permissions, so that a script edited needs no new configure run.
configure_file(${INPUT} ${OUTPUT} @ONLY)
