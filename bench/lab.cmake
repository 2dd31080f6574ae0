# The lab command's cost: a 120 s experiment on the simulator at the defaults, read, run and
# summarised in the process, in CPU seconds of all its threads.
vantor_add_bench(lab_bench SOURCES lab_experiment.cpp LIBS vantor_lab_report)
