#include "catalogue/BundledServerList.h"

namespace {

// Provider data: one line per server, sorted by place as parse() sorts.
const char kListText[] = R"list(Argentina|ar.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Argentina.png|V/aLTX3kppTc0+xMdyYqRccMhCniF6b/arQDjHsIXIg=
Australia|au.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Australia.png|MBTjJcVDQRLuTaPuVTdIgXw5luVtkYrOqn/TShzhabg=
Austria|at.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Austria.png|piwtZTS8kG0HVk8MKpQrhfyvBOMxH++DZZjHyT3dq3A=
Austria - Graz|graz.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Austria.png|c1tFoNdQTR+NEO5sfRcTAOG5B4n3c8ZGPSyJUOKYIfk=
Austria - Vienna|vienna.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Austria.png|XsNwHlqHgvYDw2yTrMZGcD/3r12BL7Gb0RVWY8pEQuo=
Azerbaijan|az.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Azerbaijan.png|yqe4RenUun0hXNGRWDUA7J48WGsmIa6kaJSibvmS/Zk=
Bahrain|bh.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Bahrain.png|fBX82KF4BfTDFzlbEv+jF8MXNxu6wXegB7Fokuedkks=
Belgium|be.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Belgium.png|1lDSEM/1Wk/0gRIlEwFyB+XO6frU8oGk0fHVC8+/kKs=
Brazil|br.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Brazil.png|CveiVfsmvupnqoRBOVb6zPQ6BTrx3LSOtXNZZxkpJuQ=
Bulgaria|bg.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Bulgaria.png|EqJaCYyC3d6rxeonvWbEvwSyDHgh2SXMyLihpmwz3gQ=
Cambodia|kh.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Cambodia.png|0MnROuXgm/jRk3gIb9II0UJbYCqo/nQ/ag8FkJcGaeg=
Canada|ca.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Canada.png|3VY5tn7vuiaTre/LbL27VpYNKKu0xw5IFdMFnkMAUq4=
Celesterra|celesterra.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/New_Zealand.png|3KQDhhRP/LnzCpzyDLcUvNn6W58QUF2gPRJ9ze11OrA=
Chile|cl.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Chile.png|1haTpyRPwdDtJj/gAf1eF7qEMz69eMAUmhrI51ev/rE=
China|cn.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/China.png|nqZDfxoy8ALDaaulIogmYj5m0c97lRzAFrQ33+vAMAk=
Colombia|co.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Colombia.png|ztVBW4RvGP9yBt9nXAwU5ZWYWm7YyVCwwEOdvEBLHos=
Costa Rica|cr.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Costa_Rica.png|syFoojsw+Kvg5HfFNPxHVJJAuoyqGS9hBlAS9tu+ZlQ=
Croatia|hr.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Croatia.png|5hAqd5RcLlYqFV5l8RqzVrgcS3fptUX4MCGKz+sNt38=
Cyprus|cy.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Cyprus.png|n8J9rvsAYc6FeEMqLlbsZYNUKml13PkTip6L3l+K0Wk=
Czech Republic|cz.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Czech_Republic.png|K8oieuZLfzNUQ8nkStOgD6spe3c39UPcUs28E/vby/g=
Denmark|dk.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Denmark.png|RXWzn40aFL899fOqNmbhKLgIEvxuUanhvJKGZzQ37rc=
El Salvador|sv.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/El_Salvador.png|1qT3Mi+KHRWlGekyq3xlSCPfVI9ZItWKevJgu8rw3nc=
Estonia|ee.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Estonia.png|6g1XXWqwnP5EoqedNXycHuPNTee0pNE5dkiG6pVDO7U=
Finland|fi.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Finland.png|l6BtfNoBklWFtOD9RNAx/xuPi47OppvMVSksMQK89zc=
France|fr.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/France.png|4CNiKOgmtZZvK0cZJvFkP+yEZ5koXKlmY0WK+wybqrk=
France - Lille|lille.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/France.png|neSF7ADJdIecOUqwUMvcN9qFfNc7OuPNk8nWRpZVfIE=
France - Marseille|marseille.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/France.png|WTpdV6uQq6gk5tKJzI7jBNszLJiqYQFczg5mhC7MDdE=
France - Media|frmedia.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/France.png|JzEvX4kbdjuaTNmiq+bw166jjEwp14TUEXpQYv7FRZ4=
France - Paris|paris.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/France.png|rRh+U4B5HqXrCBFLJ3VcruT4B2/Eh6dPk5v7w5omjSo=
Georgia|ge.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Georgia.png|7xG8Wc0AcyEVoLk7q5Esxd+uVvy1KlS6pn04xtjOXqI=
Germany|de.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Germany.png|CwVcKkbkM+elxJfdpcmAVR1dS0YlxNQhKsiib7d0+BA=
Greece|gr.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Greece.png|XfNaV6uGTXJtuawt/eRIMiTQYzW8l8Sl/KbRJixDxPU=
Guatemala|gt.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Guatemala.png|G7MvnSJ2IffFA7ZR4FBlqO+rPaKZiqn/bXGyRNVS4kc=
Honduras|hn.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Honduras.png|tCNhYmCjc/jRWG6v32XnyniBBM9shhz7ZVJL6rn/9+E=
Hong Kong|hk.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Hong_Kong.png|T23H3oUAwl7WK+7WPvp/fJutp+ts0y5/4iUk5pmcA/8=
Hungary|hu.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Hungary.png|1a7kS8qMPVKOmIoJE+1EU/Qy61iGp49p+1C6rSJd++s=
Iceland|is.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Iceland.png|mZnOBs3SZVvvYJAj5J9B5yTCz5Jyqtc3Iaip5xqj4Ug=
India|in.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/India.png|/9KKQ+pmTxwuA4BXDaxZalfo4Y1fW2+71BluL8ET8Ms=
Indonesia|id.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Indonesia.png|G4S1KkXRKgSsqTBmPRNLuP69YbgTAM3S+LBM7fY1dtQ=
Iraq|iq.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Iraq.png|BVJAOYIi18So0xk6jqXcKeexIWZCAAKCEe+SAB4j01U=
Ireland|ie.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Ireland.png|sJSPYj1zc/IgYhQ0d2CT8ot6z72UZJ4gM4QS1c+yPik=
Israel|il.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Israel.png|Ki41UpftTRJwzAOwy3xko2OyGmjIMQVqTRWuQ99Zuac=
Italy|it.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Italy.png|oL/ggCvRVaGQ0cExkV2Gqnwkwtd2z218PHSDuNe8P/s=
Italy - Media|itmedia.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Italy.png|qmGEdrgEQtoqjDGf0fbA8Idu0iiQ1G+ZgMrknspxFQk=
Japan|jp.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Japan.png|jC6C4N5zUhOyfOg5uYgfQvDlyIF8hOgH7Nbdo4pxp4Q=
Kazakhstan|kz.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Kazahstan.png|SPwDmLYi3eq4gjH9gW5nGAOvlFDMNHkGYC/AD1ktfOM=
Kuwait|kw.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Kuwait.png|ADu3DC0sYjlohBx0UeeYTVPHObaNVnnlFaJngfmA0wA=
Latvia|lv.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Latvia.png|/My8xRW9xCSNhlAfnxyxmsFLAUvYxCT+POcHFKmAwIE=
Lebanon|lb.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Lebanon.png|EdBxOV1oKcv+trI+qC1wmq3o8VB276+hwJS5+lUNYvY=
Lithuania|lt.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Lithuania.png|h6qPcTSm23mn4lLOR2Rxr6OI61bvqx0whW6BMnLlT8U=
Luxembourg|lu.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Luxembourg.png|hYiZ8c8jRsEaqBhWTT/6aV6uHhRj7JQ8ChdXeQ7I35k=
Luxembourg - Media|lumedia.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Luxembourg.png|3G4oeuW8uu2bdF7+JuVXrpWr86Ob8xR+snyB7pxmqME=
Malaysia|my.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Malaysia.png|xNE42B7wIMyMOWKjMYn1Zc2AvfAE1GvSfXhFRvatU/0=
Malta|mt.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Malta.png|RPtCcDoJYe6m2VIAwr0vZQBW6v/ND/n280UuHcpvvNw=
Mexico|mx.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Mexico.png|9+9UT6TtaXi60LoWHMabDIBOBQR2PRjW4MYIu1U3HvQ=
Moldova|md.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Moldavia.png|sbhGFs/eN09vBvrxM8iD2DHreDRwuhTDP4xNTOpMEOw=
Netherlands|nl.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Netherlands.png|nuBxxyDEHMElA0h/uwgGU9NgGrj97+a+uGpetJHfBzY=
New Zealand|nz.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/New_Zealand.png|3JXswUrCT3PmjN0QMk4PrQ8sKbn1+KvhHW2UIRdHdUE=
Nicaragua|ni.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Nicaragua.png|mlTY8mnFaTCVnDBc3CDjplghk5YyeQ0R+oOCUyUWEvA=
North Macedonia|mk.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Macedonia.png|s/UpsINqBoCR9+HiDeZfo5+Kzjqyk+gYPYI2kKauPvM=
Norway|no.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Norway.png|bUDZ/E8mzSXVPvBAl5zN9bG0NkmH1bPvAUdAJOI2UMo=
Oman|om.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Oman.png|5RBa8E8da6yktCNAISiUIzYOC2+HdZRBcxxUYrq60DA=
Pakistan|pk.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Pakistan.png|I/4owq8h4ygZcgPliGUIdA/NatwS1O5G2YeFx3HJRKc=
Panama|pa.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Panama.png|GXs6/C4qeKl68+3bEuFA7PTdc0Zyna5hVErsEDHctEo=
Peru|pe.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Peru.png|AYYYEObi99BbEdrX32olLT6DvzJjVbpbHArEm97EqFI=
Philippines|ph.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Philippines.png|E+e7GxiXDcopJ3f2VhlodUPP+2hIkBos6t96aiN8s0c=
Poland|pl.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Poland.png|UVQ1VLptKI6ljAGbytJxi+e+KYMbJP+Bd3Gpetrdktc=
Portugal|pt.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Portugal.png|aH8l01VZP97CrLV1mpngmNWxanYVT4XdyLDkDlIfU8U=
Romania|ro.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Romania.png|J3fMHx+XIv32gWhWmvM0kmfpe2gc59Sgd0i+va8/r4k=
Russia|ru.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Russia.png|9XHqb4JR3spNX/4vQqgxgqshDXCfTW7zbakH4w+UkQo=
Russia - Moscow|moscow.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Russia.png|ptXGXkkmtDp+e+zjMDbRQmbrC/YptWtihpJ6bbGtGaM=
Russia - St.Petersburg|spb.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Russia.png|PpDASWjVcvDfRcwGg/oVOkJyS4R3PULYbWxkfERF56k=
Saudi Arabia|sa.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Saudi_Arabia.png|FyCWaQcN4vOLnbzHr70jiAsxbjR7urz6CGbN1GaFFss=
Serbia|rs.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Serbia.png|v4hluJcb06MG1QAVp4n4MSP/krHf1m8tX5fpkL/UdHg=
Singapore|sg.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Singapore.png|g9rY0PTapDidcFelalRcgSKFiYRFM/LOdGEUFjd7+hc=
Slovenia|si.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Slovenia.png|y585Pec/Zbn1awjZLqbtlUOrtg13p5gBI3n5XYb/XW8=
South Africa|za.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/South_Africa.png|TJTtWkxRXXFQ4EfaY/9AWVJrpQUEMjQDgHMtLdfvODI=
South Korea|kr.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/South_Korea.png|fwyhUUqIw690+k1FhZk5v6yIOani8XyZWxUSYiGjRvI=
Spain|es.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Spain.png|+9uduvp8P5RJIfa70YYfoc+Hdf0jD6evtCm+aqbK+qs=
Sweden|sw.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Sweden.png|UuSghi7sSh/2RknYyWXgS5uzSPyMQdCUOJQjqu2p+iE=
Switzerland|ch.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Switzerland.png|TOjE4LRdk9qEz5o+Ebr7cAVOvCnGZINQXvel+9/mnJE=
Switzerland - Media|chmedia.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Switzerland.png|ap6piOCeSHj4eK9eUH5fYVx7F+KFDR8EKOpxPQx4S1k=
Taiwan|tw.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Taiwan.png|uACWnBnwOXYztkaAz/2yfSkoYeDvZJ0lMUBTaZ3j1vc=
Thailand|th.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Thailand.png|IVvPrSGRa8XWVXfrCo4qM7Ns29XpcSmoyRpdpDI+hrk=
Türkiye|tr.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Turkey.png|cWQ3hywdgbL3U1sPowjbhOaGqaWtuP4ShUP+Okug33w=
US - Atlanta, GA|atlanta.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/United_States.png|jxRYFk4MYoBDWS5QnTkOSLKqUu+7EhLdr4JBwxtDgzw=
US - Chicago, IL|chicago.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/United_States.png|iLM94gnyGv4hX2zMBxi0rh96LePPhZ82jNQ9w0R0lMA=
US - Dallas, TX|dallas.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/United_States.png|GV1Ys0vROYxpaHl2K0GU6Qm1dMKEfhdws+20IgIXlLQ=
US - Los Angeles, CA|losangeles.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/United_States.png|WHu4beJna6hShh/vOpUKnfEhNkhgffc4AZrRmTyu/QI=
US - Miami, FL|miami.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/United_States.png|CWEc10wqXoHcTQq3wiYR+AbT8zNeCIjQpE0M2XzzGRQ=
US - New York, NY|newyork.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/United_States.png|nfaR8a5W4zlf4mqpaYkrmnhJGaMhhnkYK+LA6O1VWA8=
US - Salt Lake City, UT|saltlake.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/United_States.png|oWfAjCBzvPG3iKlv9axYaFiKjAIHUzrdWqemmwI+BxI=
US - Seattle, WA|seattle.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/United_States.png|UqT71/CgoL8MKdb7U1L2czHJWVSk4MaWx5QrCcEwIRA=
US - Silicon Valley, CA|siliconvalley.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/United_States.png|Svzsd6oXXnxhvWfxgKRsiAMgpKs/9lZcCo3uzRHBxT0=
Ukraine|ua.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Ukraine.png|2eSq8/ZnqNnBFlbJ5S70jlqzCZMdpncFpIUeHuZ5DQ0=
United Arab Emirates|ae.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/United_Arab_Emirates.png|796CqlkE5+tH8iBroO4RrqIDQTvIXN7jgYNrTcjfRDQ=
United Kingdom|uk.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/United_Kingdom.png|YCi28FGVhu620Gikznalo96NJ7biOm/IBlejA842vjs=
United Kingdom - Coventry|coventry.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/United_Kingdom.png|ybHXlBjoc/Tk6He79wPqRi7u5iA4LrTeiBpTPPPgaD8=
United Kingdom - Kent|kent.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/United_Kingdom.png|9lUyz1Fc4D2kt9L7oxADKp70VGwmN+4lhqdnN8pe0XI=
United Kingdom - London|london.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/United_Kingdom.png|tz7J0ScAZ6uPdH+BtHQkYpPeaYmF8N99V4NEAH4f1Rs=
United States of America|us.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/United_States.png|tKXzFzzV5w+vV4QlS+CNy6JkCGHrIUvPp22qCeOlYd8=
Uruguay|uy.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Uruguay.png|k88JJFdM3x5aS0yXC+lnL3OwsMXXPg7Vh4PkV4zHpgY=
Venezuela|ve.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Venezuela.png|hr0oA3SIF22TMAMODRViHCRP8RBpsoNgli/eHeZcpwc=
Vietnam|vn.srv.orvelnet.com|vpn.orvelnet.com|https://cdn.orvelnet.com/flags/m/Vietnam.png|XhpeRTiRTY/Fa7JCvipYYxWLaShKCAAj0mbLGToRG4A=)list";

const QString kSeparator = QStringLiteral(" - ");

} // namespace

namespace BundledServerList {

QString text()
{
    return QString::fromUtf8(kListText, sizeof(kListText) - 1);
}

QList<ServerDescriptor> parse(const QString& text)
{
    QList<ServerDescriptor> servers;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    servers.reserve(lines.size());
    for (const QString& line : lines) {
        QStringList fields = line.split(QLatin1Char('|'), Qt::KeepEmptyParts);
        if (fields.size() != 5)
            continue;
        for (QString& field : fields)
            field = ServerDescriptor::trimmedBlanks(field);
        if (fields.at(1).isEmpty())
            continue;
        std::optional<QString> key;
        if (!fields.at(4).isEmpty())
            key = fields.at(4);
        servers.append(ServerDescriptor(fields.at(0), fields.at(1), fields.at(3), fields.at(2), false, key));
    }
    ServerDescriptor::sortByCountry(servers);
    return servers;
}

} // namespace BundledServerList

namespace BundledPlaces {

const QList<ServerDescriptor>& servers()
{
    // Function-local statics are initialised once, also under concurrent first use.
    static const QList<ServerDescriptor> list = BundledServerList::parse(BundledServerList::text());
    return list;
}

std::optional<Place> place(const QString& title)
{
    const QString trimmed = ServerDescriptor::trimmedBlanks(title);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QList<ServerDescriptor>& list = servers();

    QString country;
    if (const qsizetype at = trimmed.lastIndexOf(kSeparator); at >= 0) {
        country = trimmed.left(at);
    } else if (std::any_of(list.cbegin(), list.cend(), [&](const ServerDescriptor& s) { return s.country() == trimmed; })) {
        country = trimmed;
    } else {
        const QString citySuffix = kSeparator + trimmed;
        const auto city = std::find_if(list.cbegin(), list.cend(),
                                       [&](const ServerDescriptor& s) { return s.country().endsWith(citySuffix); });
        if (city == list.cend())
            return std::nullopt;
        country = city->country().left(city->country().lastIndexOf(kSeparator));
    }

    auto line = std::find_if(list.cbegin(), list.cend(), [&](const ServerDescriptor& s) { return s.country() == country; });
    if (line == list.cend()) {
        const QString prefix = country + kSeparator;
        line = std::find_if(list.cbegin(), list.cend(), [&](const ServerDescriptor& s) { return s.country().startsWith(prefix); });
        if (line == list.cend())
            return std::nullopt;
    }

    Place found {line->flag(), std::nullopt};
    if (line->country() == country) {
        const QString label = line->address().section(QLatin1Char('.'), 0, 0, QString::SectionSkipEmpty);
        if (label.size() == 2)
            found.countryCode = label.toUpper();
    }
    return found;
}

} // namespace BundledPlaces
