# One display refresh of the main window's three plots on 1920 x 400 images, beside a fill
# of the same pixels.
vantor_add_bench(plot_bench SOURCES plot_refresh.cpp qt_bench_main.cpp LIBS vantor_plot)
