# Tests of the media object: the stream processor driven through IMediaObject and the settings
# interface, as a host drives it.
foreach(suite IN ITEMS types stream routing property identity conversion drain allocation golden
    checks)
    sorvex_add_test(media_object_${suite}_test
        SOURCES media_object_${suite}_test.cpp
        LIBS sorvex_media_object)
endforeach()
