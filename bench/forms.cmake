# One redraw of each auxiliary plot window at its design size, as every display refresh runs
# it while the window is open.
vantor_add_bench(forms_bench SOURCES forms_redraw.cpp qt_bench_main.cpp LIBS vantor_forms)
