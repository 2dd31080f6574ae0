# The running program on the motor simulator: CPU use of the whole process (control cycle,
# output servicing, simulator and display refresh) against wall time, with the main window
# shown under the offscreen platform.
vantor_add_bench(app_bench SOURCES app_cpu.cpp qt_bench_main.cpp LIBS vantor_app)
