{s:'\x41\u00e9\0\v\/\n\q', "d":"x", n:[-1,2.5,1e3], // c
 t:true, f:false, z:null, u:undefined}