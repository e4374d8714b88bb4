; a comment line
 2
0
0
 1
 1
 2
 1
Quadrupole doublet: Isomer shift, Quadrupole splitting, one line width  
Base line           
 1
Amplitude           
 1
 1
Isomer shift        
 1
 1
Quadrupole splitting
 -0.5
 0.5
Line width          
 1
 1
ETM
; trailing
