# Time against size for both libraries on the scaling families.
# Usage: gnuplot -e "datafile='scaling.dat'; outfile='scaling.svg'" scaling.gp
set terminal svg size 900,420 dynamic font "sans,11"
set output outfile
set multiplot layout 1,2
set logscale y
set grid
set key top left
set ylabel "time per operation (ms)"
set xlabel "N (board size)"
set title "N-queens: build the diagram"
plot datafile index 0 using 1:2 with linespoints lw 2 title "robdd (no cache)", \
     datafile index 0 using 1:3 with linespoints lw 2 title "BuDDy"
set xlabel "n (clauses per chain)"
set title "glb of two clause chains (2n nodes, 2^n paths)"
plot datafile index 1 using 1:2 with linespoints lw 2 title "robdd (no cache)", \
     datafile index 1 using 1:3 with linespoints lw 2 title "BuDDy"
unset multiplot
