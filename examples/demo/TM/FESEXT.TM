 6
0
0
 1
 1
 3
 1
Alpha-iron sextet: Isomer shift, Hyperfine field (T), Quadrupole shift  
Base line           
 1
Amplitude           
 3
 2
 1
 1
 2
 3
Isomer shift        
 1
 1
 1
 1
 1
 1
Hyperfine field     
 -0.16146968
 -0.09343939
 -0.02540909
 0.02540909
 0.09343939
 0.16146968
Quadrupole shift    
 1
 -1
 -1
 -1
 -1
 1
Line width          
 1
 1
 1
 1
 1
 1
ETM
