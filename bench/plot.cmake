# vantor_add_bench(...)
