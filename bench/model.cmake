# Model learning step per control period, at the default and at the largest settings, and
# one model-optimal tuning against the shortest control period.
vantor_add_bench(model_bench SOURCES model_update.cpp LIBS vantor_control)
